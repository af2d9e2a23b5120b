#pragma once
// Bounds the discovery replies, per sender address and in all: a reply is far
// larger than the request and goes to whatever address the datagram names, so
// unbounded answers would make the server a flood source. The limits leave
// room for every viewer that searches now and then.
#include <chrono>
#include <cstdint>
#include <unordered_map>

class L4DiscoveryRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    double perSecondAll = 100;
    double burstAll = 100;
    double perSecondSender = 4;
    double burstSender = 8;
  };

  L4DiscoveryRateLimit() : L4DiscoveryRateLimit(Limits{}) {}
  explicit L4DiscoveryRateLimit(const Limits& limits);

  // Whether a reply to the sender (IPv4 address in network byte order) may go
  // out at now; an allowed reply is counted.
  bool Allow(uint32_t sender, Clock::time_point now);
  // Senders being tracked (those whose allowance is not back to full).
  size_t SendersGet() const { return m_Senders.size(); }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  static void Refill_(Bucket& bucket, Clock::time_point now, double perSecond, double burst);
  void SendersPrune_(Clock::time_point now);

  Limits m_Limits;
  Bucket m_All;
  std::unordered_map<uint32_t, Bucket> m_Senders;
};
