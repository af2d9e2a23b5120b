#pragma once
// Discovery thread: answers the viewers' UDP request with the reply bytes it is given.
#include <atomic>
#include <cstdint>

#include "L4DiscoveryRateLimit.h"
#include "L4Pipe.h"
#include "L4SocketUdp.h"
#include "L4ThreadBase.h"

class L4ThreadNetDiscovery : public L4ThreadBase {
 public:
  L4ThreadNetDiscovery() = default;
  // Ends and joins a thread still running.
  virtual ~L4ThreadNetDiscovery();

  void Run() override;
  // Reply and request are not copied and must stay alive until the thread is joined.
  // Port 0 takes any free port.
  bool Start(uint32_t address, uint16_t port, const uint8_t* reply, uint32_t replySize, const char* request,
             uint32_t requestLength);
  // Ends the thread promptly, also during its pause after a receive error.
  void RequestExit();
  // The port bound since the last Start.
  uint16_t PortGet() const { return m_Port.load(); }
  // Other reply limits (tests); only while the thread is not running.
  void RateLimitsSet(const L4DiscoveryRateLimit::Limits& limits) { m_RateLimit = L4DiscoveryRateLimit(limits); }

 private:
  L4SocketUdp m_Socket;
  L4ExitRequest m_ExitRequest;
  uint32_t m_Address = 0;
  std::atomic<uint16_t> m_Port{0};
  const uint8_t* m_Reply = nullptr;
  uint32_t m_ReplySize = 0;
  const char* m_Request = nullptr;
  uint32_t m_RequestLength = 0;
  L4DiscoveryRateLimit m_RateLimit;  // kept across listening periods
};
