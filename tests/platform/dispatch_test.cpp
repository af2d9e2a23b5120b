/*
 * Checks timers and task queues in two settings: on a fake dispatcher whose clock is moved by
 * Advance, so order and due times are exact, and on the one in place after DispatcherSet(nullptr),
 * where a second thread pumps the main queue. The threaded tests wait on events for up to 10 s
 * instead of sleeping. Their tasks capture locals by reference, so each test stops and joins its
 * pump before returning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FakeDispatcher.h"
#include "PLSEventManualReset.h"
#include "PlatformDispatch.h"

namespace {

TEST(FakeDispatcher, TimersRunInOrderOnVirtualTime) {
  platform::FakeDispatcher fake;
  std::vector<int> order;
  fake.PostMainAfter(800, [&] { order.push_back(800); });
  const auto cancelled = fake.PostMainAfter(150, [&] { order.push_back(150); });
  fake.PostMainAfter(60000, [&] { order.push_back(60000); });
  fake.PostMain([&] { order.push_back(0); });
  // Cancel reports whether it took out a pending timer, so the second call with the same id gives
  // false.
  EXPECT_TRUE(fake.Cancel(cancelled));
  EXPECT_FALSE(fake.Cancel(cancelled));
  fake.Advance(799);
  EXPECT_EQ(order, (std::vector<int>{0}));
  fake.Advance(1);
  EXPECT_EQ(order, (std::vector<int>{0, 800}));
  EXPECT_EQ(fake.NowMs(), 800u);
  // A timer posted by a timer fires within the same advance when due.
  fake.PostMainAfter(10, [&] {
    order.push_back(10);
    fake.PostMainAfter(5, [&] { order.push_back(5); });
  });
  // The clock stands at 800, so the timers fall due at 810 and 815, both before the new time of
  // 820.
  fake.Advance(20);
  EXPECT_EQ(order, (std::vector<int>{0, 800, 10, 5}));
  EXPECT_EQ(fake.PendingTimers(), 1u);
}

TEST(FakeDispatcher, TimersOfBothQueuesShareTheVirtualClock) {
  platform::FakeDispatcher fake;
  std::vector<int> order;
  fake.PostMainAfter(300, [&] { order.push_back(300); });
  fake.PostGlobalHighAfter(250, [&] { order.push_back(250); });
  const auto cancelled = fake.PostGlobalHighAfter(100, [&] { order.push_back(100); });
  EXPECT_TRUE(fake.Cancel(cancelled));
  fake.Advance(249);
  EXPECT_TRUE(order.empty());
  // 249 + 51 reaches 300, making both timers due at once; the due time decides the order, not the
  // queue or the posting order.
  fake.Advance(51);
  EXPECT_EQ(order, (std::vector<int>{250, 300}));
}

// The main queue is held up by a long task; a delayed global task still runs.
TEST(LinuxDispatcher, GlobalTimerDoesNotWaitForTheMainQueue) {
  platform::DispatcherSet(nullptr);
  auto& dispatcher = platform::Dispatcher();
  PLSEventManualReset mainBusy(false), release(false), globalRan(false);
  std::thread pump([] { platform::MainQueueRunUntilStopped(); });
  dispatcher.PostMain([&] {
    mainBusy.Set();
    release.Wait(0xFFFFFFFF);
  });
  ASSERT_EQ(mainBusy.Wait(10000), PLS_WAIT_OBJECT_0);
  const auto id = dispatcher.PostGlobalHighAfter(1, [&] { globalRan.Set(); });
  EXPECT_NE(id, 0u);
  EXPECT_EQ(globalRan.Wait(10000), PLS_WAIT_OBJECT_0);
  EXPECT_FALSE(dispatcher.Cancel(id));
  // The stop task queues up behind the blocked one, so the pump could not end without this.
  release.Set();
  dispatcher.PostMain([] { platform::MainQueueStop(); });
  pump.join();
}

TEST(LinuxDispatcher, GlobalQueueAndMainPump) {
  platform::DispatcherSet(nullptr);
  auto& dispatcher = platform::Dispatcher();
  PLSEventManualReset globalRan(false);
  // No thread pumps the main queue yet, so this task has to run without one.
  dispatcher.PostGlobalHigh([&] { globalRan.Set(); });
  ASSERT_EQ(globalRan.Wait(10000), PLS_WAIT_OBJECT_0);

  std::atomic<int> mainRuns{0};
  std::thread pump([] { platform::MainQueueRunUntilStopped(); });
  const auto id = dispatcher.PostMainAfter(1, [&] {
    ++mainRuns;
    platform::MainQueueStop();
  });
  EXPECT_NE(id, 0u);
  pump.join();
  EXPECT_EQ(mainRuns.load(), 1);
  EXPECT_FALSE(dispatcher.Cancel(id));
}

}  // namespace
