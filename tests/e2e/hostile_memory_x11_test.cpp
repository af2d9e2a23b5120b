// A viewer that acknowledges every frame without reading any cannot make the
// server hold ever more frames: the acknowledgements count only for frames
// that reached its socket, its queue keeps within a budget, and once its
// socket stays full past the send time-out it is cut off. Another viewer
// streams on meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "E2EChangeStream.h"
#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "L5Protocol.h"
#include "ProcessResources.h"
#include "ViewerSocket.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

using Clock = std::chrono::steady_clock;

constexpr int16_t kCompressionRaw = 0;  // whole 32-bit frames: 3.7 MB each at 1280 x 720
constexpr int16_t kCompressionJpeg = 3;
// The frame budget, the new monitor's pipeline and socket buffers, and what
// a sanitizer adds (run with a small quarantine).
constexpr long kResidentGrowthLimitKb = 96 * 1024;
constexpr long kHeapGrowthLimitKb = 64 * 1024;

// The virtual monitor of the given width.
platform::DisplayInfo MonitorOfWidth(const std::vector<platform::DisplayInfo>& monitors, uint32_t width) {
  const auto found = std::find_if(monitors.begin(), monitors.end(),
                                  [&](const platform::DisplayInfo& monitor) { return monitor.pixelWidth == width; });
  return found == monitors.end() ? platform::DisplayInfo{} : *found;
}

double FramesPerSecond(const E2EViewer& viewer, size_t from, Clock::time_point start) {
  return static_cast<double>(viewer.FramesSince(from)) / std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(HostileMemory, ANonReadingAcknowledgingViewerIsBoundedAndCutOff) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  E2EViewer steady(u"HOSTILE-STEADY", kCompressionJpeg, 640, 480);
  ASSERT_TRUE(steady.Connect(engine.PortGet()));
  std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
  ASSERT_EQ(1u, monitors.size());
  const platform::DisplayInfo& steadyMonitor = monitors[0];
  E2EChangeStream steadyChanges(static_cast<int>(steadyMonitor.bounds.x) + 16,
                                static_cast<int>(steadyMonitor.bounds.y) + 16, 64, 64);
  ASSERT_TRUE(steady.ReceiveUntil([&] { return steady.FramesSince(0) >= 10; }));
  // Its usual pace, alone.
  size_t from = steady.m_Frames.size();
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(steady.ReceiveFor(3000));
  const double paceAlone = FramesPerSecond(steady, from, start);

  E2EViewer greedy(u"HOSTILE-GREEDY", kCompressionRaw, 1280, 720);
  ASSERT_TRUE(greedy.Connect(engine.PortGet()));
  monitors = E2EVirtualDisplaysAwait(2);
  ASSERT_EQ(2u, monitors.size());
  const platform::DisplayInfo greedyMonitor = MonitorOfWidth(monitors, 1280);
  ASSERT_EQ(1280u, greedyMonitor.pixelWidth);
  E2EChangeStream greedyChanges(static_cast<int>(greedyMonitor.bounds.x) + 16,
                                static_cast<int>(greedyMonitor.bounds.y) + 16, 64, 64);

  // It acknowledges as fast as it can and reads nothing; the steady viewer reads on.
  const long residentBefore = static_cast<long>(ResidentBytes() / 1024);
  long residentPeak = residentBefore;
  const long heapBefore = static_cast<long>(HeapInUseBytes() / 1024);
  long heapPeak = heapBefore;
  const SmplHeader acknowledgement = ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK);
  from = steady.m_Frames.size();
  start = Clock::now();
  bool cutOff = false;
  while (!cutOff && Clock::now() - start < kE2EWaitLimit) {
    for (int i = 0; i < 50; ++i) greedy.Send(acknowledgement);
    ASSERT_TRUE(steady.ReceiveFor(50));
    residentPeak = std::max(residentPeak, static_cast<long>(ResidentBytes() / 1024));
    heapPeak = std::max(heapPeak, static_cast<long>(HeapInUseBytes() / 1024));
    cutOff = engine.CallbackCount("disconnected HOSTILE-GREEDY") > 0;
  }
  const double paceBeside = FramesPerSecond(steady, from, start);
  EXPECT_TRUE(cutOff) << "the viewer that reads nothing was not cut off";
  const long growthKb = residentPeak - residentBefore;
  EXPECT_LT(growthKb, kResidentGrowthLimitKb);
  EXPECT_LT(heapPeak - heapBefore, kHeapGrowthLimitKb);
  // Its pace beside the greedy viewer (the removal of which may hold the
  // frame walk for one acknowledge time-out) stays near its pace alone.
  EXPECT_GE(paceBeside, paceAlone / 3) << "alone " << paceAlone << " frames/s";
  EXPECT_EQ(0u, engine.CallbackCount("disconnected HOSTILE-STEADY"));
  RecordProperty("ResidentGrowthKb", std::to_string(growthKb));
  RecordProperty("HeapGrowthKb", std::to_string(heapPeak - heapBefore));
  RecordProperty("SteadyPaceAlone", std::to_string(paceAlone));
  RecordProperty("SteadyPaceBeside", std::to_string(paceBeside));
}

}  // namespace
