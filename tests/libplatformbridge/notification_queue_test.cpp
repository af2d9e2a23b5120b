/*
 * Checks how a notification queue orders, merges and refuses codes, and how a manual-reset event
 * and a lightweight lock behave. Most tests drive one object from a single thread and read its
 * results in order. Where a wake-up is under test, the waking thread first waits until the sleeper
 * is blocked on the object, so the result comes from the wake and not from a flag already set.
 * Tests that look for log text switch tracing on first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LogCapture.h"
#include "PLANotificationQueue.h"
#include "PLTrace.h"
#include "ThreadBlocked.h"

namespace {

// Sets the level back to 0 when the scope ends, also when a failed ASSERT leaves the test early,
// so later tests do not inherit it.
struct PlTraceOn {
  PlTraceOn() { PLADbgLevelSet(1); }
  ~PlTraceOn() { PLADbgLevelSet(0); }
};

TEST(NotificationQueue, SortedAndCoalesced) {
  PLANotificationQueue queue;
  queue.Submit(3);
  queue.Submit(1);
  // The first 3 is still pending, so this one merges with it: three submissions give 1, then 3,
  // then a timeout.
  queue.Submit(3);
  PLA_NOTIFICATION code = -1;
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, 1);
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, 3);
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, PLA_NOTIFICATION_TIMEOUT);

  for (int i = 0; i < 1000; ++i) queue.Submit(2);
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, 2);
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, PLA_NOTIFICATION_TIMEOUT);
}

TEST(NotificationQueue, UnknownCodeIsRefusedWithoutWaking) {
  PlTraceOn trace;
  LogCapture log;
  PLANotificationQueue queue;
  queue.Submit(5);
  PLA_NOTIFICATION code = -1;
  ASSERT_TRUE(queue.GetNextAvailable(code, 1));
  EXPECT_EQ(code, PLA_NOTIFICATION_TIMEOUT);
  EXPECT_TRUE(log.Contains("PLANotificationQueue::Submit failed! Unknown command"));
}

TEST(NotificationQueue, ExitRefusesUntilInitialize) {
  PlTraceOn trace;
  LogCapture log;
  PLANotificationQueue queue;
  queue.Submit(2);
  queue.RequestExit();
  // 77 is a value the queue never received; it must survive, because a wait ended by exit returns
  // false and leaves the output alone, even with the 2 pending.
  PLA_NOTIFICATION code = 77;
  EXPECT_FALSE(queue.GetNextAvailable(code, 0xFFFFFFFF));
  EXPECT_EQ(code, 77);
  queue.Submit(1);
  EXPECT_TRUE(log.Contains("Unable to accept new commands due to previous request exit"));
  queue.Initialize();
  // The lowest code comes out first, so reading 4 shows that both the earlier 2 and the refused 1
  // are gone.
  queue.Submit(4);
  ASSERT_TRUE(queue.GetNextAvailable(code, 0));
  EXPECT_EQ(code, 4);
}

TEST(NotificationQueue, InfiniteWaitEndsOnSubmitAndOnExit) {
  PLANotificationQueue queue;
  PLA_NOTIFICATION code = 0;
  // Submit and exit come only once this thread sleeps in its wait.
  const pid_t consumer = ThreadIdGet();
  const auto waiting = [&] { return ThreadBlockedAwait(consumer, ThreadFutexOn(&queue, sizeof queue)); };
  std::thread producer([&] {
    EXPECT_TRUE(waiting());
    queue.Submit(2);
  });
  ASSERT_TRUE(queue.GetNextAvailable(code, 0xFFFFFFFF));
  EXPECT_EQ(code, 2);
  producer.join();
  std::thread stopper([&] {
    EXPECT_TRUE(waiting());
    queue.RequestExit();
  });
  EXPECT_FALSE(queue.GetNextAvailable(code, 0xFFFFFFFF));
  stopper.join();
}

TEST(ManualResetEvent, WaitResults) {
  PLSEventManualReset event(false);
  EXPECT_EQ(event.Wait(0), PLS_WAIT_TIMEOUT);
  EXPECT_EQ(event.Wait(20), PLS_WAIT_TIMEOUT);
  event.Set();
  EXPECT_EQ(event.Wait(0), PLS_WAIT_OBJECT_0);
  // The event stays set after a successful wait; only Reset clears it.
  EXPECT_EQ(event.Wait(0xFFFFFFFF), PLS_WAIT_OBJECT_0);
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(0), PLS_WAIT_TIMEOUT);
  PLSEventManualReset initiallySet(true);
  EXPECT_EQ(initiallySet.Wait(0), PLS_WAIT_OBJECT_0);
}

TEST(ManualResetEvent, SetWakesEveryWaiter) {
  PLSEventManualReset event(false);
  std::vector<std::thread> waiters;
  std::atomic<pid_t> ids[4] = {};
  std::atomic<int> woken{0};
  for (size_t i = 0; i < std::size(ids); ++i)
    waiters.emplace_back([&, i] {
      ids[i] = ThreadIdGet();
      if (event.Wait(20000) == PLS_WAIT_OBJECT_0) ++woken;  // a waiter left asleep fails, not hangs
    });
  // Every waiter already sleeps on the event: a Set before a wait proves nothing.
  for (auto& id : ids)
    EXPECT_TRUE(ThreadBlockedAwait(id, ThreadFutexOn(&event, sizeof event)));
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(LightLock, TryLockFailsWhileHeld) {
  PLSLockLightWeight lock;
  EXPECT_TRUE(lock.TryLock());
  // The same thread fails too, so the lock is not recursive.
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
  lock.Lock();
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
}

}  // namespace
