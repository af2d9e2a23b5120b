#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <stdexcept>

#include "LogCapture.h"
#include "PLAThreadTimer.h"
#include "PLSEventManualReset.h"
#include "PLSThreadBase.h"
#include "PLTrace.h"

namespace {

class GatedThread : public PLSThreadBase {
 public:
  PLSEventManualReset entered{false};
  PLSEventManualReset release{false};
  std::atomic<int> runs{0};
  // Without a release Run ends on its own after this long, so a joining
  // Wait can be called while it certainly still runs.
  uint32_t selfReleaseMs = 0xFFFFFFFF;

 protected:
  void Run() override {
    ++runs;
    entered.Set();
    release.Wait(selfReleaseMs);
  }
};

TEST(ThreadBase, StartWaitAndRestart) {
  GatedThread thread;
  thread.selfReleaseMs = 3000;
  ASSERT_TRUE(thread.Start());
  ASSERT_EQ(thread.entered.Wait(10000), PLS_WAIT_OBJECT_0);
  EXPECT_FALSE(thread.Start());  // no second thread while running
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Wait(50));  // still running: time-out, no join
  EXPECT_TRUE(thread.Wait(0xFFFFFFFF));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.Wait(0xFFFFFFFF));  // already ended: returns at once
  thread.release.Set();
  ASSERT_TRUE(thread.Start());  // a new thread after Run returned
  thread.Wait(0xFFFFFFFF);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.runs.load(), 2);
}

TEST(ThreadBase, ThreadThatEndedOnItsOwnIsRestartable) {
  GatedThread thread;
  thread.release.Set();
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(thread.Start());
    thread.entered.Wait(0xFFFFFFFF);
    thread.entered.Reset();
    while (thread.IsRunning()) sched_yield();
  }
  EXPECT_EQ(thread.runs.load(), 50);
}

TEST(ThreadBase, PriorityMappingNeverFailsStart) {
  // Without privilege the policy change is refused with a trace line; the
  // caller goes on either way.
  PLADbgLevelSet(1);
  LogCapture log;
  const bool applied = PLSThreadBase::ThreadPrioritySet(-15);
  if (!applied) {
    EXPECT_TRUE(log.Contains("PLSThreadBase::ThreadPrioritySet pthread_setschedparam failed."));
  }
  PLADbgLevelSet(0);
  sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
}

class CountingTimer : public PLAThreadTimer {
 public:
  std::atomic<int> expiries{0};
  std::atomic<int> throwOn{-1};
  PLSEventManualReset reached{false};
  int target = 0;

 protected:
  void OnTimerExpiry() override {
    const int n = ++expiries;
    if (n >= target) reached.Set();
    if (n == throwOn) throw std::runtime_error("boom");
  }
};

TEST(ThreadTimer, ExpiresPeriodicallyAndSurvivesExceptions) {
  PLADbgLevelSet(1);
  LogCapture log;
  CountingTimer timer;
  timer.target = 3;
  timer.throwOn = 1;
  ASSERT_TRUE(timer.Start());
  EXPECT_FALSE(timer.Start());
  EXPECT_TRUE(timer.Set(5));
  ASSERT_EQ(timer.reached.Wait(10000), PLS_WAIT_OBJECT_0);
  timer.RequestExit();
  EXPECT_TRUE(log.Contains("PLAThreadTimer::Start thread is already running"));
  EXPECT_TRUE(log.Contains("PLAThreadTimer::Run exception: boom"));
  PLADbgLevelSet(0);
}

TEST(ThreadTimer, UnarmedTimerNeverExpiresAndExitsAtOnce) {
  CountingTimer timer;
  ASSERT_TRUE(timer.Start());
  timer.RequestExit();
  EXPECT_EQ(timer.expiries.load(), 0);
}

TEST(ThreadTimer, RequestExitOnNeverStartedTimer) {
  PLADbgLevelSet(1);
  LogCapture log;
  {
    CountingTimer timer;
    timer.RequestExit();
  }
  EXPECT_TRUE(log.Contains("PLAThreadTimer::RequestExit thread already stopped!"));
  PLADbgLevelSet(0);
}

}  // namespace
