#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <future>

#include "LogCapture.h"
#include "PLTrace.h"
#include "PlatformDesktopSize.h"
#include "PlatformDisplayServer.h"
#include "XvfbDesktop.h"

namespace {

using platform::DisplayServer;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);

uint32_t Add(uint32_t width, uint32_t height, uint32_t serial) {
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.name = "test display";
  descriptor.maxPixelsWide = width;
  descriptor.maxPixelsHigh = height;
  descriptor.serialNum = serial;
  const uint32_t id = DisplayServer().VirtualDisplayCreate(descriptor);
  platform::VirtualDisplaySettings settings;
  settings.modes = {{width, height, 60}, {width / 2, height / 2, 60}};
  return id && DisplayServer().VirtualDisplayApplySettings(id, settings) ? id : 0;
}

const platform::DisplayInfo* Find(const std::vector<platform::DisplayInfo>& displays, uint32_t id) {
  for (const auto& display : displays)
    if (display.id == id) return &display;
  return nullptr;
}

int ServerMonitorCount() {
  Display* display = XOpenDisplay(nullptr);
  int count = 0;
  XRRFreeMonitors(XRRGetMonitors(display, DefaultRootWindow(display), True, &count));
  XCloseDisplay(display);
  return count;
}

TEST(X11DisplayServer, MainDisplayAloneAtTheOriginWithoutTheServersScreenMonitor) {
  const auto displays = platform::ActiveDisplays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].main);
  EXPECT_EQ(displays[0].bounds.x, 0);
  EXPECT_EQ(displays[0].bounds.y, 0);
  EXPECT_EQ(displays[0].bounds.width, platform::kDesktopMainDisplayWidth);
  EXPECT_EQ(displays[0].bounds.height, platform::kDesktopMainDisplayHeight);
}

TEST(X11DisplayServer, EightLargestViewersFitSideBySideAndFreedRangesAreReused) {
  const int monitorsBefore = ServerMonitorCount();
  std::vector<uint32_t> ids;
  for (int i = 0; i < platform::kDesktopMonitorSlots; ++i) {
    ids.push_back(Add(2732, i % 2 ? 2048 : 2732, 256 + i));
    ASSERT_NE(ids.back(), 0u) << i;
  }
  EXPECT_EQ(ServerMonitorCount(), monitorsBefore + platform::kDesktopMonitorSlots);
  auto displays = platform::ActiveDisplays();
  ASSERT_EQ(displays.size(), 9u);
  for (int i = 0; i < platform::kDesktopMonitorSlots; ++i) {
    const auto* display = Find(displays, ids[i]);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->bounds.x, platform::kDesktopMainDisplayWidth + i * 2732);
    EXPECT_EQ(display->bounds.y, 0);
    EXPECT_EQ(display->serialNumber, 256u + i);
    EXPECT_EQ(display->modes.size(), 2u);
    EXPECT_FALSE(display->main);
  }

  LogCapture log;
  UtilDebugLevelSet(LD_ERROR);
  EXPECT_EQ(Add(800, 600, 300), 0u) << "the screen is full";
  EXPECT_TRUE(log.Contains("no room for a 800x600 virtual display"));

  DisplayServer().VirtualDisplayRemove(ids[2]);
  const uint32_t reused = Add(1000, 800, 301);
  ASSERT_NE(reused, 0u);
  displays = platform::ActiveDisplays();
  EXPECT_EQ(Find(displays, reused)->bounds.x, platform::kDesktopMainDisplayWidth + 2 * 2732);
  EXPECT_FALSE(Find(displays, ids[2]));

  ids[2] = reused;
  for (uint32_t id : ids) DisplayServer().VirtualDisplayRemove(id);
  EXPECT_EQ(platform::ActiveDisplays().size(), 1u);
  EXPECT_EQ(ServerMonitorCount(), monitorsBefore);
}

TEST(X11DisplayServer, DisplayTallerThanTheScreenIsRefused) {
  LogCapture log;
  EXPECT_EQ(Add(1024, 8192, 256), 0u);
  EXPECT_TRUE(log.Contains("no room for a 1024x8192 virtual display"));
  EXPECT_EQ(platform::ActiveDisplays().size(), 1u);
}

TEST(X11DisplayServer, ShareableContentListsADisplayOnceItsMonitorExists) {
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.maxPixelsWide = 640;
  descriptor.maxPixelsHigh = 480;
  const uint32_t id = DisplayServer().VirtualDisplayCreate(descriptor);
  ASSERT_NE(id, 0u);
  const auto content = [] {
    auto answer = std::make_shared<std::promise<std::vector<platform::DisplayInfo>>>();
    auto future = answer->get_future();
    DisplayServer().ShareableContentGet(
        [answer](const std::vector<platform::DisplayInfo>& displays, const platform::DisplayError& error) {
          EXPECT_FALSE(error);
          answer->set_value(displays);
        });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  };
  EXPECT_FALSE(Find(content(), id));
  ASSERT_TRUE(DisplayServer().VirtualDisplayApplySettings(id, {std::nullopt, {{640, 480, 30}}}));
  const auto listed = content();
  const auto* display = Find(listed, id);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->pixelWidth, 640u);
  EXPECT_EQ(display->pixelHeight, 480u);
  DisplayServer().VirtualDisplayRemove(id);
  EXPECT_FALSE(Find(content(), id));
}

}  // namespace
