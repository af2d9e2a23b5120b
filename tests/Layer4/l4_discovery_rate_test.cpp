/*
 * Drives the discovery reply limiter with time points the tests compute themselves, so refills can
 * be checked exactly and nothing sleeps. A test takes one start time and hands Allow that time
 * plus growing offsets, and Allowed counts how many of a run of asks got through. Covered are the
 * allowance of one sender, the one shared by all senders, and the size of the sender table.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "L4DiscoveryRateLimit.h"

namespace {

using Clock = L4DiscoveryRateLimit::Clock;
using std::chrono::milliseconds;

constexpr uint32_t kViewer = 0x0A000001;
constexpr uint32_t kOther = 0x0A000002;

int Allowed(L4DiscoveryRateLimit& limit, uint32_t sender, Clock::time_point now, int asks) {
  int allowed = 0;
  for (int i = 0; i < asks; ++i) allowed += limit.Allow(sender, now) ? 1 : 0;
  return allowed;
}

}  // namespace

TEST(L4DiscoveryRateLimit, EachSenderGetsItsBurstThenItsRate) {
  L4DiscoveryRateLimit limit;  // 8 at once, then 4 a second per sender
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(8, Allowed(limit, kViewer, start, 100));
  EXPECT_EQ(0, Allowed(limit, kViewer, start + milliseconds(100), 100));
  // Refused asks cost nothing: 250 ms at 4 a second earn one reply, despite the 100 asks made at
  // 100 ms.
  EXPECT_EQ(1, Allowed(limit, kViewer, start + milliseconds(250), 100));
  EXPECT_EQ(4, Allowed(limit, kViewer, start + milliseconds(1250), 100));
  // Another sender is not held back by the first.
  EXPECT_EQ(8, Allowed(limit, kOther, start + milliseconds(1250), 100));
  // A viewer that searches now and then always gets its reply.
  for (int second = 2; second < 60; ++second)
    EXPECT_TRUE(limit.Allow(kViewer, start + std::chrono::seconds(second))) << second;
}

TEST(L4DiscoveryRateLimit, AllSendersTogetherAreBounded) {
  L4DiscoveryRateLimit limit({.perSecondAll = 10, .burstAll = 20, .perSecondSender = 4, .burstSender = 8});
  const Clock::time_point start = Clock::now();
  int allowed = 0;
  for (uint32_t sender = 1; sender <= 1000; ++sender) allowed += Allowed(limit, sender, start, 1);
  EXPECT_EQ(20, allowed);
  allowed = 0;
  for (uint32_t sender = 1001; sender <= 2000; ++sender)
    allowed += Allowed(limit, sender, start + milliseconds(500), 1);
  // These senders are new, so only the shared rate binds: 0.5 s at 10 a second gives 5.
  EXPECT_EQ(5, allowed);
}

TEST(L4DiscoveryRateLimit, SpoofedSendersDoNotGrowTheTableWithoutBound) {
  L4DiscoveryRateLimit limit;
  const Clock::time_point start = Clock::now();
  // A new sender address every millisecond for a minute.
  for (uint32_t i = 0; i < 60000; ++i) limit.Allow(0x0B000000 + i, start + milliseconds(i));
  EXPECT_LE(limit.SendersGet(), 1024u);
}
