#pragma once
// A private Xvfb of the desktop size for a whole test binary; register it with
// ::testing::AddGlobalTestEnvironment(new XvfbDesktop) in the test file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "XvfbServer.h"

class XvfbDesktop : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<XvfbServer> m_Server;
};

// Waits up to the limit for a condition that the X server or a capture
// thread makes true; true when it held.
bool EventuallyTrue(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
