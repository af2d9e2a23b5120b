#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "FakeDispatcher.h"
#include "PLATimerOneShot.h"
#include "PlatformDispatch.h"

namespace {

// An expiry that was already taken off the queue and waits for the owner's lock
// while the owner cancels or restarts the timer must not act for the old touch.
TEST(TimerOneShotRaceTest, ExpiryWaitingForTheLockChecksItIsStillCurrent) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart);
    platform::FakeDispatcher clock;
    platform::DispatcherSet(&clock);
    std::mutex lock;
    PLATimerOneShot timer(lock);
    std::atomic<int> oldCalls{0}, newCalls{0};
    {
      std::lock_guard guard(lock);
      timer.TimerStart(800, [&] { ++oldCalls; });
    }
    std::promise<void> held;
    std::thread owner([&] {
      std::lock_guard guard(lock);
      held.set_value();
      // Wait (bounded) until the expiry has been taken off the timer list.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (clock.PendingTimers() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (restart)
        timer.TimerStart(800, [&] { ++newCalls; });
      else
        timer.TimerCancel();
    });
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    clock.Advance(800);  // runs the old expiry, which blocks until the owner is done
    owner.join();
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 0);
    clock.Advance(800);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, restart ? 1 : 0);
    {
      std::lock_guard guard(lock);
      timer.TimerCancel();
    }
    platform::DispatcherSet(nullptr);
  }
}

}  // namespace
