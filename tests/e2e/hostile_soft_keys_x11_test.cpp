// Viewers type on their soft keyboards as fast as their connections take it
// (each key is typed as a stroke with a pause between down and up): every
// other viewer is served as if they were not there: one that connects
// meanwhile gets its first frame at once and its pointer follows its mouse at
// once, and the monitor of one that leaves goes as soon as its departure is
// noticed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kBurst = std::chrono::seconds(10);
constexpr milliseconds kFirstFrameLimit{1000 * kE2ETimeScale};
// From the departure's report to its monitor's removal.
constexpr milliseconds kMonitorRemovalLimit{1000 * kE2ETimeScale};
constexpr milliseconds kPointerMoveLimit{150 * kE2ETimeScale};
constexpr int kPointerMoves = 5;
// How long a move is waited for, to tell how late it came.
constexpr milliseconds kPointerMoveWait{3000};

std::u16string Id(const std::string& text) { return std::u16string(text.begin(), text.end()); }

long long Ms(Clock::duration duration) { return std::chrono::duration_cast<milliseconds>(duration).count(); }

// Types soft keys as fast as its connection takes them until the burst ends.
class Typist {
 public:
  Typist(uint16_t port, int index, Clock::time_point end)
      : m_Viewer(Id("TYPIST-" + std::to_string(index)), 3, 320, 240) {
    m_Viewer.m_Identification.osType = 1;  // a keyboard the server trusts without encryption
    m_Ready = m_Viewer.Connect(port) && m_Viewer.ReceiveUntil([&] { return !m_Viewer.m_Frames.empty(); });
    if (!m_Ready) return;
    m_Thread = std::thread([this, end] {
      for (int i = 0; Clock::now() < end; ++i)
        if (!m_Viewer.Send(E2EUnicodeKeyMessage(static_cast<char16_t>(u'a' + i % 26)))) return;
    });
  }
  ~Typist() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  bool Ready() const { return m_Ready; }

 private:
  E2EViewer m_Viewer;
  bool m_Ready = false;
  std::thread m_Thread;
};

// How long the pointer took to follow one relative move of the viewer's
// mouse; the limit when it did not within it.
Clock::duration PointerMoveTime(E2EViewer& viewer, E2EDesktop& desktop, int dx, milliseconds limit) {
  int x = 0, y = 0;
  if (!desktop.PointerGet(x, y)) return limit;
  const int targetX = x + dx;
  const auto start = Clock::now();
  if (!viewer.Send(E2EMouseMessage(dx, 0, 0x0001))) return limit;
  // Each look is a round trip to the X server.
  while (Clock::now() - start < limit)
    if (desktop.PointerGet(x, y) && x == targetX) return Clock::now() - start;
  return limit;
}

class HostileSoftKeys : public ::testing::TestWithParam<int> {};

TEST_P(HostileSoftKeys, OtherViewersAreServedAtOnceDuringABurst) {
  const int typists = GetParam();
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  E2EDesktop desktop;
  ASSERT_TRUE(desktop.IsOpen());
  E2EViewer leaver(u"SOFT-KEYS-LEAVER", 3, 320, 240);
  ASSERT_TRUE(leaver.Connect(engine.PortGet()));
  ASSERT_TRUE(leaver.ReceiveUntil([&] { return !leaver.m_Frames.empty(); }));

  const auto end = Clock::now() + kBurst;
  std::vector<std::unique_ptr<Typist>> burst;
  for (int i = 0; i < typists; ++i) {
    burst.push_back(std::make_unique<Typist>(engine.PortGet(), i, end));
    ASSERT_TRUE(burst.back()->Ready()) << i;
  }
  // The keys are being typed: a window with the focus receives them.
  ASSERT_NE(0u, desktop.WindowOpen(0, 0, 100, 100));
  int key = 0, state = 0;
  ASSERT_TRUE(desktop.EventWait(E2EWindowEvent::Key, key, state));

  E2EViewer newcomer(u"SOFT-KEYS-NEWCOMER", 3, 320, 240);
  const auto connecting = Clock::now();
  ASSERT_TRUE(newcomer.Connect(engine.PortGet()));
  ASSERT_TRUE(newcomer.ReceiveUntil([&] { return !newcomer.m_Frames.empty(); }));
  const auto firstFrame = Clock::now() - connecting;

  desktop.PointerWarp(200, 200);  // on the main display, away from the window
  Clock::duration slowestMove{};
  for (int i = 0; i < kPointerMoves; ++i)
    slowestMove = std::max(slowestMove, PointerMoveTime(newcomer, desktop, i % 2 ? -1 : 1, kPointerMoveWait));

  const size_t monitors = E2EVirtualDisplaysGet().size();
  const auto leaving = Clock::now();
  leaver.m_Connection.Close();
  EXPECT_TRUE(engine.CallbackWait("disconnected SOFT-KEYS-LEAVER"));
  const auto departure = Clock::now() - leaving;
  EXPECT_TRUE(EventuallyTrue([&] { return E2EVirtualDisplaysGet().size() < monitors; }, kE2EWaitLimit));
  const auto monitorRemoved = Clock::now() - leaving;
  const bool burstStillOn = Clock::now() < end;

  std::printf("[ figures  ] %d typing: first frame %lld ms, slowest pointer move %lld ms, departure reported after "
              "%lld ms, its monitor removed after %lld ms%s\n",
              typists, Ms(firstFrame), Ms(slowestMove), Ms(departure), Ms(monitorRemoved),
              burstStillOn ? "" : " (partly after the burst)");
  EXPECT_LT(monitorRemoved - departure, kMonitorRemovalLimit);
  EXPECT_LT(firstFrame, kFirstFrameLimit);
  EXPECT_LT(slowestMove, kPointerMoveLimit);
  EXPECT_TRUE(burstStillOn) << "the measurements outlasted the burst";
}

INSTANTIATE_TEST_SUITE_P(Typists, HostileSoftKeys, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Typing";
                         });

}  // namespace
