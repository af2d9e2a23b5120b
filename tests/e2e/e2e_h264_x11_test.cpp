// An H.264 viewer sees its virtual monitor: every decoded picture, those of
// the high-quality refresh included, is close to what was on the monitor.
#include <gtest/gtest.h>

#include <algorithm>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EPictureCheck.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "LogCapture.h"
#include "SEUtilDebugTrace.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr int kBlock = 32;
constexpr int kWidth = 1280, kHeight = 720;
constexpr double kPsnrMinimum = 30;             // dB over the whole picture
constexpr char kHighQualityTrace[] = "IMAGE HIGH QUALITY ENCODE";

uint32_t Black(int, int) { return 0; }
uint32_t Pattern(int dx, int dy) { return E2EDesktop::PatternColourAt(dx, dy, kBlock); }

TEST(EndToEndH264, EveryDecodedPictureMatchesTheMonitor) {
  E2EEngineSettings settings;
  settings.debugLevelSrv = SE_TRACE_FRAME_COMMAND;  // the frame processor's commands
  E2EEngine engine(settings);
  ASSERT_TRUE(engine.Started());
  E2EViewer viewer(u"E2E-H264-0001", 4, kWidth, kHeight);
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
  ASSERT_EQ(1u, monitors.size());
  const int x = static_cast<int>(monitors[0].bounds.x), y = static_cast<int>(monitors[0].bounds.y);

  // A known start: the monitor black on the viewer.
  E2EDesktop desktop;
  ASSERT_TRUE(desktop.IsOpen());
  desktop.RectFill(x, y, kWidth, kHeight, 0);
  const auto psnr = [&](uint32_t (*expected)(int, int)) {
    return E2EPicturePsnr(viewer.m_Picture, 0, 0, kWidth, kHeight, expected);
  };
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return psnr(Black) >= kPsnrMinimum; }));
  EXPECT_EQ(4u, viewer.m_Frames.back().encoding);

  // Then the pattern, until a high-quality refresh has followed it. Each
  // picture shows the black monitor or the pattern, and nothing of the
  // black after the pattern.
  LogCapture log;
  desktop.PatternDraw(x, y, kWidth, kHeight, kBlock);
  size_t checked = viewer.m_Frames.size();
  size_t framesAtRefresh = 0;
  bool patternShown = false;
  double lowest = 99;
  const bool refreshed = viewer.ReceiveUntil([&] {
    for (; checked < viewer.m_Frames.size(); ++checked) {
      EXPECT_TRUE(viewer.m_Frames[checked].applied) << checked;
      const double pattern = psnr(Pattern);
      patternShown = patternShown || pattern >= kPsnrMinimum;
      const double match = patternShown ? pattern : std::max(pattern, psnr(Black));
      EXPECT_GE(match, kPsnrMinimum) << "picture " << checked;
      lowest = std::min(lowest, match);
    }
    if (framesAtRefresh == 0 && log.Contains(kHighQualityTrace)) framesAtRefresh = viewer.m_Frames.size();
    return patternShown && framesAtRefresh != 0 && viewer.m_Frames.size() > framesAtRefresh;
  });
  EXPECT_TRUE(refreshed) << "pattern shown: " << patternShown << ", refresh traced: " << (framesAtRefresh != 0);
  EXPECT_GE(psnr(Pattern), kPsnrMinimum);
  RecordProperty("LowestPsnr", std::to_string(lowest));
}

}  // namespace
