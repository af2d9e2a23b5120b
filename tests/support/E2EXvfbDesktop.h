#pragma once
// A private Xvfb of the desktop size for a whole end-to-end test binary;
// register it with ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop).
// The engine's process-wide X connections (the display registry's) close at
// exit, so this server ends only after them: at exit, not at the
// environment's tear-down. It never outlives the test process.
#include <gtest/gtest.h>

#include "PlatformDesktopSize.h"

// Starts the server once per process (benchmarks call it themselves); false
// when it did not come up.
bool E2EXvfbDesktopStart(int width = platform::kDesktopScreenWidth, int height = platform::kDesktopScreenHeight);

class E2EXvfbDesktop : public ::testing::Environment {
 public:
  // A screen of another size than the product's private one (a test that
  // needs room for a larger monitor).
  E2EXvfbDesktop(int width = platform::kDesktopScreenWidth, int height = platform::kDesktopScreenHeight)
      : m_Width(width), m_Height(height) {}
  void SetUp() override;

 private:
  const int m_Width, m_Height;
};
