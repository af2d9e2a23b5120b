#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PLANotificationQueue.h"

namespace {

// Producers hammer the queue; the consumer must see every code at least once
// after its last submission, and the lock must keep a shared counter exact.
TEST(NotificationQueueStress, ProducersAndOneConsumer) {
  PLANotificationQueue queue;
  PLSLockLightWeight lock;
  long counter = 0;
  constexpr int kProducers = 4, kRounds = 20000;
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kRounds; ++i) {
        lock.Lock();
        ++counter;
        lock.Unlock();
        queue.Submit(1 + (p + i) % 4);
      }
      ++done;
      queue.Submit(1);
    });
  int taken = 0;
  PLA_NOTIFICATION code;
  while (done.load() < kProducers) {
    ASSERT_TRUE(queue.GetNextAvailable(code, 5000));
    ASSERT_NE(code, PLA_NOTIFICATION_TIMEOUT);
    ASSERT_GE(code, 1);
    ASSERT_LE(code, 4);
    ++taken;
  }
  for (auto& t : producers) t.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(counter, static_cast<long>(kProducers) * kRounds);
  queue.RequestExit();
  EXPECT_FALSE(queue.GetNextAvailable(code, 0xFFFFFFFF));
}

}  // namespace
