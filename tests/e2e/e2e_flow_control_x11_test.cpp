// A viewer that stops acknowledging gets at most the flow-control window and
// then one frame per acknowledge time-out; the server does not pile frames
// up meanwhile, and acknowledging again resumes the stream.
#include <gtest/gtest.h>

#include <chrono>

#include "E2EChangeStream.h"
#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr size_t kWindow = 2;                // frames
constexpr int kAcknowledgeTimeoutMs = 3000;  // the server's longest wait for an acknowledgement
constexpr int kStallMs = 2 * kAcknowledgeTimeoutMs + kAcknowledgeTimeoutMs / 2;

TEST(EndToEndFlowControl, AStalledViewerGetsTheWindowThenOneFramePerTimeOut) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  E2EViewer viewer(u"E2E-FLOW-0001", 3, 640, 480);
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
  ASSERT_EQ(1u, monitors.size());
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));

  // A changing area: a small frame after each change.
  E2EChangeStream changes(static_cast<int>(monitors[0].bounds.x) + 32, static_cast<int>(monitors[0].bounds.y) + 32, 48,
                          48);
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return viewer.FramesSince(0) >= 10; }));
  const size_t residentBefore = ResidentBytes();

  viewer.m_Acknowledging = false;
  const size_t stalledFrom = viewer.m_Frames.size();
  ASSERT_TRUE(viewer.ReceiveFor(kStallMs));
  // The window (plus a frame that was on its way), then one frame after each
  // time-out that passed.
  const size_t stalled = viewer.FramesSince(stalledFrom);
  EXPECT_LE(stalled, kWindow + 1 + kStallMs / kAcknowledgeTimeoutMs) << "frames while not acknowledging";
  EXPECT_GE(stalled, kWindow);
  // Past the window, frames come no faster than the time-out lets them.
  std::vector<std::chrono::steady_clock::time_point> starts;
  for (size_t i = stalledFrom; i < viewer.m_Frames.size(); ++i)
    if (viewer.m_Frames[i].frameStart) starts.push_back(viewer.m_Frames[i].received);
  for (size_t i = kWindow + 1; i < starts.size(); ++i)
    EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(kAcknowledgeTimeoutMs * 2 / 3))
        << "frame " << i << " after the stall began";
  EXPECT_GE(changes.ChangesGet(), 50) << "the desktop kept changing meanwhile";
  const long residentGrowthKb = (static_cast<long>(ResidentBytes()) - static_cast<long>(residentBefore)) / 1024;
  EXPECT_LT(residentGrowthKb, 64 * 1024) << "the server piles frames up";
  RecordProperty("ResidentGrowthKb", std::to_string(residentGrowthKb));

  // Acknowledging again: the stream is back at its pace at once.
  viewer.AcknowledgeResume();
  const size_t resumedFrom = viewer.m_Frames.size();
  EXPECT_TRUE(viewer.ReceiveUntil([&] { return viewer.FramesSince(resumedFrom) >= 10; }, kAcknowledgeTimeoutMs * 3));
}

}  // namespace
