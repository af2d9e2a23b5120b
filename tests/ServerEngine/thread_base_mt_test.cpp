#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <utility>

#include "LogCapture.h"
#include "PLAThreadTimer.h"
#include "PLSEventManualReset.h"
#include "PLSThreadBase.h"
#include "PLTrace.h"
#include "ThreadBlocked.h"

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

// A Wait whose limit passes leaves the thread running and unjoined and writes
// nothing, whatever the trace mask; one that sees the end joins the thread.
TEST(ThreadBase, TimedWait) {
  PLADbgLevelSet(0xFFFFFFFF);
  GatedThread thread;
  ASSERT_TRUE(thread.Start());
  ASSERT_EQ(thread.entered.Wait(10000), PLS_WAIT_OBJECT_0);
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread.Wait(250));
  // The limit is reckoned from the wall clock in whole microseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(249999));
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_TRUE(thread.IsRunning());
  // Released only once this thread waits for its end.
  std::thread releaser([&thread] {
    const PLSThreadBase& base = thread;
    ThreadBlockedAwait(0, ThreadFutexOn(&base, sizeof base));
    thread.release.Set();
  });
  EXPECT_TRUE(thread.Wait(10000));
  releaser.join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.Wait(10000));  // joined: nothing left to wait for
  PLADbgLevelSet(0);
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

// Sets its own priority, then notes the scheduling it runs with.
class PriorityThread : public PLSThreadBase {
 public:
  explicit PriorityThread(int32_t priority) : m_Priority(priority) {}
  std::atomic<bool> ran{false};
  std::atomic<bool> applied{false};
  std::atomic<int> policy{-1};
  std::atomic<int> schedulingPriority{-1};

 protected:
  void Run() override {
    applied = ThreadPrioritySet(m_Priority);
    int currentPolicy = -1;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &currentPolicy, &parameters);
    policy = currentPolicy;
    schedulingPriority = parameters.sched_priority;
    ran = true;
  }

 private:
  int32_t m_Priority;
};

TEST(ThreadBase, PriorityMappingNeverFailsStart) {
  // -15..15 map onto the round-robin range; without privilege the change is
  // refused with a trace line and the thread runs on regardless.
  const int min = sched_get_priority_min(SCHED_RR), max = sched_get_priority_max(SCHED_RR);
  const std::pair<int32_t, int> cases[] = {{-15, min}, {0, min + 15 * (max - min) / 30}, {15, max}};
  PLADbgLevelSet(1);
  for (const auto& [priority, expected] : cases) {
    SCOPED_TRACE(priority);
    LogCapture log;
    PriorityThread thread(priority);
    ASSERT_TRUE(thread.Start());
    thread.Wait(PLS_INFINITE);
    EXPECT_TRUE(thread.ran);
    if (thread.applied) {
      EXPECT_EQ(thread.policy.load(), SCHED_RR);
      EXPECT_EQ(thread.schedulingPriority.load(), expected);
    } else {
      EXPECT_EQ(thread.policy.load(), SCHED_OTHER);
      EXPECT_TRUE(log.Contains("PLSThreadBase::ThreadPrioritySet pthread_setschedparam failed."));
    }
  }
  PLADbgLevelSet(0);
}

class CountingTimer : public PLAThreadTimer {
 public:
  std::atomic<int> expiries{0};
  std::atomic<int> throwOn{-1};
  PLSEventManualReset reached{false};
  int target = 0;
  std::chrono::steady_clock::time_point firstExpiry;  // read once reached is set

 protected:
  void OnTimerExpiry() override {
    const int n = ++expiries;
    if (n == 1) firstExpiry = std::chrono::steady_clock::now();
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
  // Only a timer thread that reached its wait can show that it does not expire.
  EXPECT_TRUE(ThreadBlockedAwait(0, ThreadFutexOn(&timer, sizeof timer)));
  timer.RequestExit();
  EXPECT_EQ(timer.expiries.load(), 0);
}

TEST(ThreadTimer, ArmingStartsAFullPeriod) {
  CountingTimer timer;
  timer.target = 1;
  ASSERT_TRUE(timer.Start());
  EXPECT_TRUE(ThreadBlockedAwait(0, ThreadFutexOn(&timer, sizeof timer)));  // waiting unarmed
  const auto armed = std::chrono::steady_clock::now();
  EXPECT_TRUE(timer.Set(200));
  ASSERT_EQ(timer.reached.Wait(10000), PLS_WAIT_OBJECT_0);
  EXPECT_GE(timer.firstExpiry - armed, std::chrono::milliseconds(200));
  timer.RequestExit();
}

// Armed, the timer keeps its period: with 15 s taking over, three expiries
// could not come within the wait below.
TEST(ThreadTimer, SetOnAnArmedTimerKeepsThePeriod) {
  CountingTimer timer;
  timer.target = 3;
  ASSERT_TRUE(timer.Start());
  EXPECT_TRUE(timer.Set(20));
  EXPECT_TRUE(timer.Set(15000));
  EXPECT_EQ(timer.reached.Wait(10000), PLS_WAIT_OBJECT_0);
  timer.RequestExit();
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
