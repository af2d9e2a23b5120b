#pragma once
// A private Xvfb of the desktop size for a whole test binary; register it with
// ::testing::AddGlobalTestEnvironment(new XvfbDesktop) in the test file.
#include <gtest/gtest.h>

#include <memory>

#include "XvfbServer.h"

class XvfbDesktop : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<XvfbServer> m_Server;
};
