/*
 * Checks when the reset timer disconnects a silent viewer and when it reports congestion. Tests
 * move the virtual clock and call OnTimerExpiry on their own thread, so no real time passes. The
 * timer reaches its decisions from the clock and the counted calls, and RecordingTarget counts
 * what it asks for.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "L5ThreadTimerConnectionReset.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"

namespace {

// Global because the timer takes the clock as a plain function, and atomic because the timer also
// has a thread of its own.
std::atomic<uint32_t> g_NowMs{0};
uint32_t VirtualClockMsGet() { return g_NowMs.load(); }

struct RecordingTarget : L5ConnectionResetTarget {
  void CongestionReport() override { ++congestionReports; }
  void Disconnect(bool noWait) override {
    ++disconnects;
    lastNoWait = noWait;
  }
  int congestionReports = 0;
  int disconnects = 0;
  bool lastNoWait = false;
};

// The timer thread runs but is never armed: each test drives the expiry itself
// under the virtual clock.
class L5ConnectionResetTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L5UtilDebugLevelSet(0xFFFFFFFF, nullptr);
    // The first step of 15000 ms crosses the wrap, from 4096 ms before it to 10904. Elapsed time
    // therefore holds only if it is computed as an unsigned difference.
    g_NowMs = 0xFFFFF000;  // close to the wrap of the 32-bit clock
  }
  void TearDown() override { L5UtilDebugLevelSet(0, nullptr); }

  std::unique_ptr<L5ThreadTimerConnectionReset> TimerCreate(bool inactivityDisconnect) {
    auto timer = std::make_unique<L5ThreadTimerConnectionReset>(15000, inactivityDisconnect, VirtualClockMsGet);
    // The timer reports to m_Target, a fixture member, which outlives the timer held by the test
    // body.
    EXPECT_TRUE(timer->Initialize(&m_Target));
    return timer;
  }
  // One expiry per 15-second period.
  void PeriodsRun(L5ThreadTimerConnectionReset& timer, int periods) {
    for (int i = 0; i < periods; ++i) {
      g_NowMs += 15000;
      timer.OnTimerExpiry();
    }
  }

  RecordingTarget m_Target;
};

}  // namespace

TEST_F(L5ConnectionResetTimerTest, SilentViewerIsDisconnectedAtTheFirstCheckAfter45Seconds) {
  LogCapture log;
  auto timer = TimerCreate(true);
  // Silence is measured from here. The expiries at 15 and 30 s do nothing, and the one at exactly
  // 45 s already counts as timed out.
  timer->Set(45000);
  PeriodsRun(*timer, 2);  // 30 s of silence
  EXPECT_EQ(m_Target.disconnects, 0);
  PeriodsRun(*timer, 1);  // 45 s
  EXPECT_EQ(m_Target.disconnects, 1);
  EXPECT_TRUE(m_Target.lastNoWait);
  EXPECT_TRUE(log.Contains("L5ThreadTimerConnectionReset::OnTimerExpiry TIMED OUT Disconnecting..."));
  EXPECT_TRUE(log.Contains("L5ThreadTimerConnectionReset::OnTimerExpiry TIMEOUT: PERIODIC"));
}

TEST_F(L5ConnectionResetTimerTest, ActivityKeepsTheConnection) {
  auto timer = TimerCreate(true);
  timer->Set(45000);
  for (int i = 0; i < 20; ++i) {
    PeriodsRun(*timer, 2);
    // Each update comes after 30 s of silence, so the limit is never reached over 600 s. Three
    // more periods without an update then make 45 s.
    timer->ActivityUpdate(i % 2 == 0);  // ACKs and activity pings alike
  }
  EXPECT_EQ(m_Target.disconnects, 0);
  PeriodsRun(*timer, 3);
  EXPECT_EQ(m_Target.disconnects, 1);
}

TEST_F(L5ConnectionResetTimerTest, WithoutTheViewerFlagSilenceNeverDisconnects) {
  auto timer = TimerCreate(false);
  timer->Set(45000);
  // This one failure has no acknowledgement against it, so the first expiry reports congestion and
  // the other 39 stay quiet.
  timer->WaitFailureCount();
  PeriodsRun(*timer, 40);  // ten minutes
  EXPECT_EQ(m_Target.disconnects, 0);
  EXPECT_EQ(m_Target.congestionReports, 1);
}

TEST_F(L5ConnectionResetTimerTest, CongestionRule) {
  struct Case {
    int waitFailures, acknowledgements;
    bool congestion;
  };
  // The rows fit this rule: report if there was a wait failure and acknowledgements do not
  // outnumber failures. 3 against 3 reports, 1 against 2 does not.
  for (const Case& c : {Case{1, 0, true}, Case{1, 2, false}, Case{0, 0, false}, Case{0, 5, false},
                        Case{3, 3, true}}) {
    RecordingTarget target;
    L5ThreadTimerConnectionReset timer(15000, false, VirtualClockMsGet);
    ASSERT_TRUE(timer.Initialize(&target));
    for (int i = 0; i < c.waitFailures; ++i) timer.WaitFailureCount();
    for (int i = 0; i < c.acknowledgements; ++i) timer.ActivityUpdate(true);
    timer.OnTimerExpiry();
    EXPECT_EQ(target.congestionReports, c.congestion ? 1 : 0) << c.waitFailures << "/" << c.acknowledgements;
    // With no new failures the second expiry must leave the total unchanged, whether it was 1 or
    // 0.
    timer.OnTimerExpiry();  // the counts start over each period
    EXPECT_EQ(target.congestionReports, c.congestion ? 1 : 0);
  }
}
