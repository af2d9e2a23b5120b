#pragma once
// Transport on a TCP socket whose byte moving is left to a subclass.
#include <atomic>
#include <cstdint>
#include <string>

#include "L4SocketTcp.h"

class L4SocketTcpCommBase : public L4SocketTcp {
 public:
  // Also keeps the limit for the subclass's own waits on a non-blocking socket.
  bool SendTimeoutSet(int32_t value) override;
  bool ReceiveSynchronous(uint8_t* buffer, uint32_t length) override;
  bool SendSynchronous(const L4TransportFragment* fragments, uint32_t count) override;

  virtual bool SendAsynchronous(const L4TransportFragment* fragments, uint32_t count);
  virtual bool IsOperationComplete(bool) { return true; }
  virtual bool ReceiveSync(uint8_t* buffer, uint32_t length) = 0;
  virtual bool ReceiveSync(std::string& text) = 0;
  virtual bool SendSync(const L4TransportFragment* fragments, uint32_t count) = 0;
  virtual bool SendAsync(const L4TransportFragment* fragments, uint32_t count) = 0;

 protected:
  L4SocketTcpCommBase();
  // Learns the socket's send-buffer size as the default.
  bool SendBufferAttach_(int socket, uint32_t& sendBufferSizeDefault) override;
  // Always TCP, whatever the interface.
  uint32_t ConnectionKindDetermine_() override { return L4ConnectionKindTcp; }
  // Longest wait for room to send, in milliseconds; -1 without limit.
  int SendTimeoutGet() const { return m_SendTimeoutMs.load(); }

 private:
  std::atomic<int> m_SendTimeoutMs{-1};
};
