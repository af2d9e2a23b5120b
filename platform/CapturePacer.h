#pragma once
// Paces a capture to its minimum frame interval on a monotonic clock in
// nanoseconds: a token bucket of two frames, so that a change after a quiet
// spell goes out at once and one late frame does not hold back the ones
// after it, and never more frames in any one second than the rate allows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class CapturePacer {
 public:
  // The minimum frame interval as value / timescale seconds.
  CapturePacer(int64_t intervalValue, int32_t intervalTimescale);

  // When the next frame may go: a time already past means at once.
  int64_t NextAllowedNs() const;
  // A frame went at now (which NextAllowedNs allowed).
  void FrameSent(int64_t nowNs);
  int64_t IntervalNs() const { return m_IntervalNs; }

 private:
  static constexpr int64_t kSecondNs = 1000000000;
  static constexpr int64_t kFramesPerSecondMax = 1000;
  const int64_t m_IntervalNs;
  // When the bucket would be empty again; frames may go one interval before.
  int64_t m_EmptyUntilNs;
  // The send times of the last second's frames, oldest first in the ring.
  std::vector<int64_t> m_Sent;
  size_t m_SentNext = 0;
  size_t m_SentCount = 0;
};

}  // namespace platform
