#pragma once
// A private Xvfb for a whole test binary, of the desktop size unless told
// otherwise; register it with ::testing::AddGlobalTestEnvironment(new
// XvfbDesktop) in the test file.
#include <gtest/gtest.h>

#include <memory>

#include "PlatformDesktopSize.h"
#include "XvfbServer.h"

class XvfbDesktop : public ::testing::Environment {
 public:
  explicit XvfbDesktop(int width = platform::kDesktopScreenWidth, int height = platform::kDesktopScreenHeight)
      : m_Width(width), m_Height(height) {}
  void SetUp() override;
  void TearDown() override;

 private:
  int m_Width;
  int m_Height;
  std::unique_ptr<XvfbServer> m_Server;
};
