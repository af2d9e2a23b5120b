// A JPEG viewer sees its virtual monitor: what is drawn into the monitor
// reaches the viewer's picture, and later changes come as partial updates.
#include <gtest/gtest.h>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EPictureCheck.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr int kBlock = 32;
constexpr int kTolerance = 40;  // per channel, away from colour edges

TEST(EndToEndJpeg, DrawnPatternReachesTheViewerAndChangesArriveAsPartialUpdates) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  E2EViewer viewer(u"E2E-JPEG-0001");
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  ASSERT_TRUE(engine.CallbackWait("connected E2E-JPEG-0001"));

  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
  ASSERT_EQ(1u, monitors.size());
  const platform::DisplayInfo monitor = monitors[0];
  EXPECT_EQ(1280u, monitor.pixelWidth);
  EXPECT_EQ(720u, monitor.pixelHeight);
  const int x = static_cast<int>(monitor.bounds.x), y = static_cast<int>(monitor.bounds.y);

  // The first picture covers the whole monitor.
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
  EXPECT_EQ(3u, viewer.m_Frames[0].encoding);
  EXPECT_EQ(1280, viewer.m_Picture.WidthGet());
  EXPECT_EQ(720, viewer.m_Picture.HeightGet());

  E2EDesktop desktop;
  ASSERT_TRUE(desktop.IsOpen());
  const int left = 160, top = 96, width = 640, height = 384;
  desktop.PatternDraw(x + left, y + top, width, height, kBlock);
  const auto pattern = [](int dx, int dy) { return E2EDesktop::PatternColourAt(dx, dy, kBlock); };
  const auto patternShown = [&] {
    return E2EPictureMismatchCount(viewer.m_Picture, left, top, width, height, pattern, kTolerance, kBlock, 3) == 0;
  };
  EXPECT_TRUE(viewer.ReceiveUntil(patternShown))
      << "mismatches: "
      << E2EPictureMismatchCount(viewer.m_Picture, left, top, width, height, pattern, kTolerance, kBlock, 3);
  for (const E2EFrameMessage& frame : viewer.m_Frames) EXPECT_TRUE(frame.applied);

  // A small change afterwards travels as a rectangle smaller than the picture.
  const size_t before = viewer.m_Frames.size();
  const int changeLeft = 1000, changeTop = 560, changeSize = 64;
  desktop.RectFill(x + changeLeft, y + changeTop, changeSize, changeSize, 0x20C040);
  const auto green = [](int, int) { return 0x20C040u; };
  EXPECT_TRUE(viewer.ReceiveUntil([&] {
    return E2EPictureMismatchCount(viewer.m_Picture, changeLeft, changeTop, changeSize, changeSize, green, kTolerance,
                                   changeSize, 3) == 0;
  }));
  // The message that made the change visible is a rectangle around it.
  ASSERT_GT(viewer.m_Frames.size(), before);
  const E2EFrameMessage& last = viewer.m_Frames.back();
  EXPECT_FALSE(last.Covers(1280, 720));
  EXPECT_LE(last.left, changeLeft);
  EXPECT_LE(last.top, changeTop);
  EXPECT_GE(last.right, changeLeft + changeSize);
  EXPECT_GE(last.bottom, changeTop + changeSize);
  EXPECT_LT(int64_t{last.right - last.left} * (last.bottom - last.top), 1280 * 720 / 8);
  // The pattern is still there: the partial update left the rest alone.
  EXPECT_TRUE(patternShown());
}

}  // namespace
