// A viewer that acknowledges every frame without reading any cannot make the
// server hold ever more frames: the acknowledgements count only for frames
// that reached its socket, its queue keeps within a budget, and once its
// socket stays full past the send time-out it is cut off. Another viewer
// streams on meanwhile. And what one viewer makes the server hold, per
// encoding and monitor size, stays within the per-viewer bound of whole
// frames, and a monitor larger than a viewer's frame may be is refused: the
// table of peaks is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "E2EChangeStream.h"
#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "L5Protocol.h"
#include "ProcessResources.h"
#include "SEViewerMemoryBound.h"
#include "ViewerSocket.h"

namespace {

// Room right of the main display for the largest monitor a viewer may ask for.
constexpr int kScreenWidth = 1920 + 8192;
constexpr int kScreenHeight = 8192;
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop(kScreenWidth, kScreenHeight));

using Clock = std::chrono::steady_clock;

constexpr int16_t kCompressionRaw = 0;  // whole 32-bit frames: 3.7 MB each at 1280 x 720
constexpr int16_t kCompressionJpeg = 3;
constexpr int16_t kCompressionH264 = 4;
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
#ifndef __SANITIZE_THREAD__
  // The thread sanitizer's shadow of every touched page is resident too.
  EXPECT_LT(growthKb, kResidentGrowthLimitKb);
#endif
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

// What a viewer's threads, encoder tables and connection hold whatever the
// size of its monitor (with what the address sanitizer adds).
constexpr uint64_t kFixedBytesMax = 32ull << 20;
constexpr long kRefusedGrowthLimitKb = 16 * 1024;

// One row of the table: an encoding and a monitor size; a reading viewer
// takes and acknowledges every frame, the other reads nothing and
// acknowledges blindly.
struct MemoryRow {
  const char* encoding;
  int16_t compression;
  bool reading;
  uint32_t width, height;
};

struct MemoryPeak {
  bool served = false;   // the monitor came up
  bool refused = false;  // the viewer was refused (GUI bubble 2)
  long residentKb = 0;   // peak growth
  long heapKb = 0;
  size_t frames = 0;
};

MemoryPeak PeakWhileStreaming(E2EEngine& engine, const MemoryRow& row, const std::u16string& id) {
  MemoryPeak peak;
  AllocatorFreeMemoryRelease();
  const long residentBefore = static_cast<long>(ResidentBytes() / 1024);
  const long heapBefore = static_cast<long>(HeapInUseBytes() / 1024);
  const auto sample = [&] {
    peak.residentKb = std::max(peak.residentKb, static_cast<long>(ResidentBytes() / 1024) - residentBefore);
    peak.heapKb = std::max(peak.heapKb, static_cast<long>(HeapInUseBytes() / 1024) - heapBefore);
  };
  const size_t refusals = engine.CallbackCount("bubble 2");
  const std::string name(id.begin(), id.end());
  {
    E2EViewer viewer(id, row.compression, row.width, row.height);
    viewer.m_Rebuilding = false;
    EXPECT_TRUE(viewer.Connect(engine.PortGet()));
    std::vector<platform::DisplayInfo> monitors;
    EXPECT_TRUE(EventuallyTrue(
        [&] {
          sample();
          peak.refused = engine.CallbackCount("bubble 2") > refusals;
          return peak.refused || (monitors = E2EVirtualDisplaysGet()).size() == 1;
        },
        kE2EWaitLimit));
    if (!peak.refused && monitors.size() == 1) {
      peak.served = true;
      const platform::DisplayInfo monitor = monitors[0];
      // The whole monitor changes: every frame is captured, copied and encoded whole.
      auto changes = [&] {
        return std::make_unique<E2EChangeStream>(static_cast<int>(monitor.bounds.x), static_cast<int>(monitor.bounds.y),
                                                 static_cast<int>(row.width), static_cast<int>(row.height), 50);
      };
      std::unique_ptr<E2EChangeStream> changing = changes();
      const SmplHeader acknowledgement = ViewerMessageBuild(PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK);
      if (row.reading) {
        // Some seconds and some frames; a pause, which brings the high-quality
        // passes; then frames again.
        const auto streamed = [&](size_t from) {
          const Clock::time_point start = Clock::now();
          while ((Clock::now() - start < std::chrono::seconds(2) || viewer.FramesSince(from) < 8) &&
                 Clock::now() - start < kE2EWaitLimit && viewer.ReceiveFor(50))
            sample();
        };
        streamed(0);
        changing.reset();
        for (int i = 0; i < 20 && viewer.ReceiveFor(50); ++i) sample();
        changing = changes();
        streamed(viewer.m_Frames.size());
        peak.frames = viewer.FramesSince(0);
      } else {
        // Until its full socket has it cut off.
        const Clock::time_point start = Clock::now();
        while (!engine.CallbackWait("disconnected " + name, 1, std::chrono::milliseconds(50)) &&
               Clock::now() - start < kE2EWaitLimit) {
          viewer.Send(acknowledgement);
          sample();
        }
      }
      sample();
    }
  }
  EXPECT_TRUE(engine.CallbackWait("disconnected " + name)) << name;
  EXPECT_TRUE(EventuallyTrue([] { return E2EVirtualDisplaysGet().empty(); }, kE2EWaitLimit)) << name;
  return peak;
}

TEST(HostileMemory, PerViewerPeakMemoryTable) {
  const MemoryRow rows[] = {
      {"H.264", kCompressionH264, true, 1920, 1080},
      {"H.264", kCompressionH264, true, 3840, 2160},
      {"H.264", kCompressionH264, true, 8192, 8192},
      {"JPEG", kCompressionJpeg, true, 1920, 1080},
      {"JPEG", kCompressionJpeg, true, 3840, 2160},
      {"JPEG", kCompressionJpeg, true, 8192, 8192},
      {"raw never-reading", kCompressionRaw, false, 1920, 1080},
      {"raw never-reading", kCompressionRaw, false, 3840, 2160},
      {"raw never-reading", kCompressionRaw, false, 8192, 8192},
  };
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  std::string table = "per-viewer peak memory (growth of resident memory and of the heap in use)\n";
  int index = 0;
  for (const MemoryRow& row : rows) {
    const std::u16string id = u"MEMORY-" + std::u16string(1, static_cast<char16_t>(u'A' + index++));
    const MemoryPeak peak = PeakWhileStreaming(engine, row, id);
    const uint64_t frameBytes = uint64_t{row.width} * row.height * 4;
    const double frameMb = double(frameBytes) / (1 << 20);
    if (frameBytes <= SE_VIEWER_FRAME_BYTES_MAX) {
      EXPECT_TRUE(peak.served) << row.encoding << " " << row.width << "x" << row.height;
#ifndef __SANITIZE_THREAD__
      EXPECT_LE(peak.residentKb, static_cast<long>((SE_VIEWER_FRAMES_HELD_MAX * frameBytes + kFixedBytesMax) / 1024))
          << row.encoding << " " << row.width << "x" << row.height;
#endif
    } else {
      // Larger than a viewer's frame may be: refused before anything is made.
      EXPECT_TRUE(peak.refused) << row.encoding << " " << row.width << "x" << row.height;
      EXPECT_LT(peak.residentKb, kRefusedGrowthLimitKb);
    }
    char line[200];
    snprintf(line, sizeof(line), "%-18s %5ux%-5u %s resident %7.1f MiB (%4.1f frames) heap %7.1f MiB frames %zu\n",
             row.encoding, row.width, row.height, peak.refused ? "refused" : peak.served ? "served " : "failed ",
             peak.residentKb / 1024.0, peak.residentKb / 1024.0 / frameMb, peak.heapKb / 1024.0, peak.frames);
    table += line;
    RecordProperty(std::string(row.encoding) + " " + std::to_string(row.width) + "x" + std::to_string(row.height),
                   std::to_string(peak.residentKb));
  }
  printf("%s", table.c_str());
}

}  // namespace
