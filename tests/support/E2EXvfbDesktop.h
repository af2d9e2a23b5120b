#pragma once
// A private Xvfb of the desktop size for a whole end-to-end test binary;
// register it with ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop).
// The engine's process-wide X connections (the display registry's) close at
// exit, so this server ends only after them: at exit, not at the
// environment's tear-down. It never outlives the test process.
#include <gtest/gtest.h>

// Starts the server once per process (benchmarks call it themselves); false
// when it did not come up.
bool E2EXvfbDesktopStart();

class E2EXvfbDesktop : public ::testing::Environment {
 public:
  void SetUp() override;
};
