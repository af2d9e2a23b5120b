/*
 * Runs SIDisplayConfig against the platform's display server on the desktop that the XvfbDesktop
 * environment supplies. The single test describes the main display alone, adds a virtual display
 * and describes the desktop again, so the second half builds on the state of the first. The
 * virtual display and the trace mask are both undone at the end.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "PlatformDesktopSize.h"
#include "PlatformDisplayServer.h"
#include "SEUtil.h"
#include "SIDisplayConfig.h"
#include "XvfbDesktop.h"

namespace {

// googletest owns the environment and sets it up before the first test, so the desktop is there
// when a display is queried.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);

constexpr int32_t kMainWidth = platform::kDesktopMainDisplayWidth;
constexpr int32_t kMainHeight = platform::kDesktopMainDisplayHeight;

// The desktop's main display alone, then with a viewer's monitor right of it.
TEST(DisplayConfigX11, MainDisplayThenAVirtualOneRightOfIt) {
  // The raised mask lets the count and id lines checked below be written.
  const uint32_t buildMask = SIUtilDebugMaskSet(SI_TRACE_FAILURE | SI_TRACE_DISPLAYS);
  LogCapture log;
  SIDisplayConfig config;
  ASSERT_TRUE(config.Query());
  uint32_t id = 0;
  _RECT desktop, image, total;
  int32_t rotation = -1;
  ASSERT_TRUE(config.Enumerate(0, id, desktop, image, rotation));
  EXPECT_EQ(desktop, (_RECT{0, 0, kMainWidth, kMainHeight}));
  EXPECT_EQ(image, (_RECT{0, 0, kMainWidth, kMainHeight}));
  EXPECT_EQ(rotation, 0);
  EXPECT_FALSE(config.Enumerate(1, id, desktop, image, rotation));
  ASSERT_TRUE(config.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{0, 0, kMainWidth, kMainHeight}));
  EXPECT_TRUE(log.Contains("Count Paths:01-"));
  EXPECT_TRUE(log.Contains("  Id:0x00000001 active:1 primary:1 IDENTITY"));
  EXPECT_FALSE(log.Contains("failed!"));

  platform::IDisplayServer& server = platform::DisplayServer();
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.maxPixelsWide = 1280;
  descriptor.maxPixelsHigh = 720;
  descriptor.serialNum = 258;
  const uint32_t virtualId = server.VirtualDisplayCreate(descriptor);
  ASSERT_NE(virtualId, 0u);
  ASSERT_TRUE(server.VirtualDisplayApplySettings(virtualId, {std::nullopt, {{1280, 720, 60}, {640, 360, 60}}}));
  // Index 1 was refused above and now succeeds. The display is reported under its serial number
  // 258 and starts at the column where the main one ends.
  SIDisplayConfig withMonitor;
  ASSERT_TRUE(withMonitor.Query());
  ASSERT_TRUE(withMonitor.Enumerate(1, id, desktop, image, rotation));
  EXPECT_EQ(id, 258u);
  EXPECT_EQ(desktop, (_RECT{kMainWidth, 0, kMainWidth + 1280, 720}));
  EXPECT_EQ(image, (_RECT{0, 0, 1280, 720}));
  ASSERT_TRUE(withMonitor.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{0, 0, kMainWidth + 1280, kMainHeight}));
  server.VirtualDisplayRemove(virtualId);
  SIUtilDebugMaskSet(buildMask);
}

}  // namespace
