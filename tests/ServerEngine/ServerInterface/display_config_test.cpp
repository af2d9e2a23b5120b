#include <gtest/gtest.h>

#include "LogCapture.h"
#include "PlatformDisplayList.h"
#include "SIDisplayConfig.h"

namespace {

platform::DisplayInfo Display(uint32_t serial, platform::DisplayRect bounds, uint32_t pixelWidth,
                              uint32_t pixelHeight, double rotation = 0) {
  platform::DisplayInfo display;
  display.serialNumber = serial;
  display.bounds = bounds;
  display.pixelWidth = pixelWidth;
  display.pixelHeight = pixelHeight;
  display.rotation = rotation;
  return display;
}

class DisplayConfig : public ::testing::Test {
 protected:
  ~DisplayConfig() override { platform::ActiveDisplaysProviderSet({}); }
  void DisplaysSet(std::vector<platform::DisplayInfo> displays) {
    platform::ActiveDisplaysProviderSet([displays] { return displays; });
  }
};

TEST_F(DisplayConfig, ImageRectangleFitsTheDesktopAreaIntoThePixelMode) {
  struct Case {
    platform::DisplayInfo display;
    _RECT desktop, image;
    int32_t rotation;
  };
  const Case cases[] = {
      {Display(1, {0, 0, 1440, 900}, 2880, 1800), {0, 0, 1440, 900}, {0, 0, 2880, 1800}, 0},
      {Display(2, {0, 0, 1920, 1080}, 1920, 1200), {0, 0, 1920, 1080}, {0, 60, 1920, 1140}, 0},
      {Display(3, {0, 0, 1600, 1200}, 1920, 1200), {0, 0, 1600, 1200}, {160, 0, 1760, 1200}, 0},
      {Display(4, {-1280, -200, 1280, 800}, 1280, 800, 90.7), {-1280, -200, 0, 600}, {0, 0, 1280, 800}, 90},
      {Display(5, {100, 0, 800, 600}, 0, 0), {100, 0, 900, 600}, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display.serialNumber);
    DisplaysSet({c.display});
    SIDisplayConfig config;
    ASSERT_TRUE(config.Query());
    uint32_t id = 0;
    _RECT desktop, image;
    int32_t rotation = 0;
    ASSERT_TRUE(config.Enumerate(0, id, desktop, image, rotation));
    EXPECT_EQ(id, c.display.serialNumber);
    EXPECT_EQ(desktop, c.desktop);
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(rotation, c.rotation);
    EXPECT_FALSE(config.Enumerate(1, id, desktop, image, rotation));
    EXPECT_EQ(id, 0u);
  }
}

TEST_F(DisplayConfig, TotalBoundsAndTheSixteenDisplayLimit) {
  std::vector<platform::DisplayInfo> displays;
  for (uint32_t i = 0; i < 17; ++i) displays.push_back(Display(i, {100.0 * i - 300, 0, 100, 50}, 100, 50));
  DisplaysSet(displays);
  SIDisplayConfig config;
  ASSERT_TRUE(config.Query());
  _RECT total;
  ASSERT_TRUE(config.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{-300, 0, 1300, 50}));
  uint32_t id = 0;
  _RECT desktop, image;
  int32_t rotation = 0;
  EXPECT_TRUE(config.Enumerate(15, id, desktop, image, rotation));
  EXPECT_FALSE(config.Enumerate(16, id, desktop, image, rotation));
}

TEST_F(DisplayConfig, NoDisplaysFailsTheQuery) {
  LogCapture log;
  SIDisplayConfig config;
  EXPECT_FALSE(config.Query());
  EXPECT_TRUE(log.Contains("SIDisplayConfig::Query failed! Invalid CountDisplaysOnline:0 CountDisplaysActive:0"));
  _RECT total{1, 1, 1, 1};
  EXPECT_FALSE(config.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{0, 0, 0, 0}));
}

}  // namespace
