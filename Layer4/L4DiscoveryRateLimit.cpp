/*
 * Keeps one token bucket for all replies and one per sender; a reply needs a token in both and
 * takes one from each, so a refusal costs nothing. There is no lock here: calls must not overlap.
 */
#include "L4DiscoveryRateLimit.h"

#include <algorithm>

namespace {
// Senders are forgotten once there are this many and theirs is full again.
constexpr size_t kSendersPruneAt = 1024;
}  // namespace

L4DiscoveryRateLimit::L4DiscoveryRateLimit(const Limits& limits)
    : m_Limits(limits), m_All{limits.burstAll, Clock::time_point::min()} {}

void L4DiscoveryRateLimit::Refill_(Bucket& bucket, Clock::time_point now, double perSecond, double burst) {
  // With 4 per second and a burst of 8, an empty bucket holds 2 tokens after 500 ms and 8 from 2 s
  // on.
  if (bucket.last != Clock::time_point::min() && now > bucket.last)
    bucket.tokens =
        std::min(burst, bucket.tokens + std::chrono::duration<double>(now - bucket.last).count() * perSecond);
  bucket.last = now;
}

void L4DiscoveryRateLimit::SendersPrune_(Clock::time_point now) {
  // After burst / rate seconds (8 / 4 = 2 s) a bucket is full whatever it held, so forgetting it
  // changes no answer.
  const auto full = std::chrono::duration<double>(m_Limits.burstSender / m_Limits.perSecondSender);
  std::erase_if(m_Senders, [&](const auto& entry) { return now - entry.second.last >= full; });
}

bool L4DiscoveryRateLimit::Allow(uint32_t sender, Clock::time_point now) {
  Refill_(m_All, now, m_Limits.perSecondAll, m_Limits.burstAll);
  // Without room in all, no sender is looked at (nor remembered).
  if (m_All.tokens < 1) return false;
  if (m_Senders.size() >= kSendersPruneAt) SendersPrune_(now);
  const auto [found, added] = m_Senders.try_emplace(sender, Bucket{m_Limits.burstSender, now});
  Bucket& bucket = found->second;
  if (!added) Refill_(bucket, now, m_Limits.perSecondSender, m_Limits.burstSender);
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  m_All.tokens -= 1;
  return true;
}
