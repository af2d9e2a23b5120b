#include "XvfbDesktop.h"

#include <thread>

#include "PlatformDesktopSize.h"

void XvfbDesktop::SetUp() {
  m_Server = std::make_unique<XvfbServer>(platform::kDesktopScreenWidth, platform::kDesktopScreenHeight);
  ASSERT_TRUE(m_Server->Running()) << "Xvfb did not start";
}

void XvfbDesktop::TearDown() { m_Server.reset(); }

bool EventuallyTrue(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
