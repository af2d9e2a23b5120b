#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "CapturePacer.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;

// The capture on a fake clock: changes arrive at the given times; a change
// goes out when the pacer allows, at once or as soon as it does (later
// changes that come before then go with it). Returns the send times.
std::vector<int64_t> Sends(platform::CapturePacer& pacer, const std::vector<int64_t>& changes) {
  std::vector<int64_t> sent;
  int64_t pendingSince = -1;
  size_t next = 0;
  while (next < changes.size() || pendingSince >= 0) {
    if (pendingSince < 0) pendingSince = changes[next++];
    const int64_t at = std::max(pendingSince, pacer.NextAllowedNs());
    // Changes up to the send time go with it.
    while (next < changes.size() && changes[next] <= at) ++next;
    pacer.FrameSent(at);
    sent.push_back(at);
    pendingSince = -1;
  }
  return sent;
}

// The most frames in any one-second window [t, t + 1 s).
size_t MostInASecond(const std::vector<int64_t>& sent) {
  size_t most = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const size_t end = std::lower_bound(sent.begin() + i, sent.end(), sent[i] + kSecond) - sent.begin();
    most = std::max(most, end - i);
  }
  return most;
}

struct Load {
  const char* name;
  std::vector<int64_t> changes;
};

std::vector<Load> Loads(int fps) {
  std::mt19937 random(fps);
  std::vector<Load> loads;
  Load continuous{"a change every millisecond", {}};
  for (int64_t t = 0; t < 5 * kSecond; t += kMs) continuous.changes.push_back(t);
  loads.push_back(continuous);
  Load atRate{"changes at the rate, with jitter", {}};
  for (int64_t i = 0; i < 5 * fps; ++i)
    atRate.changes.push_back(i * kSecond / fps + std::uniform_int_distribution<int64_t>(0, 4 * kMs)(random));
  std::sort(atRate.changes.begin(), atRate.changes.end());
  loads.push_back(atRate);
  Load bursts{"bursts after quiet spells", {}};
  for (int64_t start = 0; start < 6 * kSecond; start += 700 * kMs)
    for (int64_t t = start; t < start + 300 * kMs; t += std::uniform_int_distribution<int64_t>(1, 3 * kMs)(random))
      bursts.changes.push_back(t);
  loads.push_back(bursts);
  return loads;
}

TEST(CapturePacer, NeverMoreFramesInAnySecondThanTheRate) {
  for (int fps : {60, 30, 24, 1}) {
    for (const Load& load : Loads(fps)) {
      SCOPED_TRACE(std::to_string(fps) + " fps, " + load.name);
      platform::CapturePacer pacer(1, fps);
      const std::vector<int64_t> sent = Sends(pacer, load.changes);
      EXPECT_LE(MostInASecond(sent), static_cast<size_t>(fps));
    }
  }
}

TEST(CapturePacer, ContinuousChangesGoOutAtTheFullRate) {
  for (int fps : {60, 30, 1}) {
    SCOPED_TRACE(fps);
    platform::CapturePacer pacer(1, fps);
    std::vector<int64_t> changes;
    for (int64_t t = 0; t < 10 * kSecond; t += kMs) changes.push_back(t);
    const std::vector<int64_t> sent = Sends(pacer, changes);
    const auto inLastSeconds = sent.end() - std::lower_bound(sent.begin(), sent.end(), sent.back() - 5 * kSecond + 1);
    EXPECT_GE(inLastSeconds, 5 * fps - 1);
  }
}

TEST(CapturePacer, AChangeAfterAQuietSpellGoesOutAtOnce) {
  platform::CapturePacer pacer(1, 60);
  std::vector<int64_t> busy;
  for (int64_t t = 0; t < 2 * kSecond; t += kMs) busy.push_back(t);
  const std::vector<int64_t> sent = Sends(pacer, busy);
  const int64_t quietEnd = sent.back() + 500 * kMs;
  EXPECT_LE(pacer.NextAllowedNs(), quietEnd);
  pacer.FrameSent(quietEnd);
  // A second change right after it goes too: the bucket holds two frames.
  EXPECT_LE(pacer.NextAllowedNs(), quietEnd + kMs);
}

TEST(CapturePacer, OneLateFrameDoesNotHoldBackTheNext) {
  // Changes exactly at the rate; one of them is taken 8 ms late. The one
  // after it still goes when it comes, not a whole interval after the late one.
  platform::CapturePacer pacer(1, 60);
  const int64_t interval = kSecond / 60;
  for (int64_t i = 0; i < 30; ++i) {
    const int64_t change = i * interval + (i == 20 ? 8 * kMs : 0);
    ASSERT_LE(pacer.NextAllowedNs(), change) << i;
    pacer.FrameSent(change);
  }
  EXPECT_LE(pacer.NextAllowedNs(), 30 * interval);
}

TEST(CapturePacer, IntervalFinerThanAMillisecond) {
  platform::CapturePacer pacer(1, 60);
  EXPECT_EQ(pacer.IntervalNs(), kSecond / 60);
  pacer.FrameSent(0);
  pacer.FrameSent(0);
  // The third frame waits 1/60 s, not a rounded 16 or 17 ms.
  EXPECT_EQ(pacer.NextAllowedNs(), kSecond / 60);
  // Nonsense intervals still pace at some finite rate.
  EXPECT_GT(platform::CapturePacer(0, 60).IntervalNs(), 0);
  EXPECT_GT(platform::CapturePacer(1, 0).IntervalNs(), 0);
}

}  // namespace
