#pragma once
// Listening IPv4 TCP socket. Failures go to standard error, not to the trace.
#include <cstdint>
#include <string>

#include "L4SocketUtil.h"

class L4SocketTcpListener {
 public:
  L4SocketTcpListener() = default;
  virtual ~L4SocketTcpListener();
  L4SocketTcpListener(const L4SocketTcpListener&) = delete;
  L4SocketTcpListener& operator=(const L4SocketTcpListener&) = delete;

  // Address and port in host byte order; port 0 takes any free port.
  bool Listen(uint32_t address, uint16_t port);
  // Non-blocking: false with errno EAGAIN (and nothing written) when no
  // connection is waiting. The address text is "a.b.c.d:port"; peerAddress is
  // the IPv4 address in network byte order.
  bool Accept(int& socket, std::string& addressText, uint32_t& peerAddress);
  void Close();
  int SocketGet() const { return m_Socket; }
  // The bound port in host byte order; 0 when not listening.
  uint16_t PortGet() const { return L4SocketLocalPortGet(m_Socket); }

 private:
  int m_Socket = -1;
};

// Writes "<text><strerror(error)>\n" to standard error.
void L4StandardErrorWrite(const char* text, int error);
