#include "CapturePacer.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {

int64_t IntervalNsOf(int64_t value, int32_t timescale) {
  constexpr int64_t kSecondNs = 1000000000;
  if (value <= 0 || timescale <= 0) return 1;
  // Longer than an hour is as good as never.
  if (value / timescale >= 3600) return 3600 * kSecondNs;
  return std::max<int64_t>(1, value * kSecondNs / timescale);
}

}  // namespace

CapturePacer::CapturePacer(int64_t intervalValue, int32_t intervalTimescale)
    : m_IntervalNs(IntervalNsOf(intervalValue, intervalTimescale)),
      m_EmptyUntilNs(std::numeric_limits<int64_t>::min() / 2),
      // Frames a second may hold: the rate, at least one; an interval too
      // short to mean anything still keeps a bound.
      m_Sent(static_cast<size_t>(std::clamp<int64_t>(kSecondNs / m_IntervalNs, 1, kFramesPerSecondMax))) {}

int64_t CapturePacer::NextAllowedNs() const {
  // The bucket holds two frames: one may go while it is not yet empty again
  // of the one before.
  int64_t next = m_EmptyUntilNs - m_IntervalNs;
  // A full second's worth of frames: the next goes once the oldest is a
  // second old.
  if (m_SentCount == m_Sent.size()) next = std::max(next, m_Sent[m_SentNext] + kSecondNs);
  return next;
}

void CapturePacer::FrameSent(int64_t nowNs) {
  m_EmptyUntilNs = std::max(m_EmptyUntilNs, nowNs) + m_IntervalNs;
  m_Sent[m_SentNext] = nowNs;
  m_SentNext = (m_SentNext + 1) % m_Sent.size();
  m_SentCount = std::min(m_SentCount + 1, m_Sent.size());
}

}  // namespace platform
