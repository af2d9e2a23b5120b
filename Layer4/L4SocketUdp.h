#pragma once
// IPv4 datagram socket of the discovery thread.
#include <cstddef>
#include <cstdint>

#include "L4SocketUtil.h"

class L4SocketUdp {
 public:
  L4SocketUdp() = default;
  virtual ~L4SocketUdp();
  L4SocketUdp(const L4SocketUdp&) = delete;
  L4SocketUdp& operator=(const L4SocketUdp&) = delete;

  // Address and port in host byte order; port 0 takes any free port.
  bool Initialize(uint32_t address, uint16_t port);
  void Close();
  // One datagram of at most size bytes; sender address and port in network byte order.
  bool ReceiveBroadcast(uint8_t* buffer, size_t size, size_t& received, uint32_t& senderAddress, uint16_t& senderPort);
  bool SendReplyDiscovery(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length);
  int SocketGet() const { return m_Socket; }
  // The bound port in host byte order; 0 when closed.
  uint16_t PortGet() const { return L4SocketLocalPortGet(m_Socket); }

 private:
  int m_Socket = -1;
};
