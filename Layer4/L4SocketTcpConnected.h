#pragma once
// Plain TCP transport of one viewer connection.
#include <cstdint>
#include <string>

#include "L4SocketTcp.h"

class L4SocketTcpConnected : public L4SocketTcp {
 public:
  L4SocketTcpConnected();
  explicit L4SocketTcpConnected(uint32_t connectionKind);

  bool ReceiveSynchronous(uint8_t* buffer, uint32_t length) override;
  bool SendSynchronous(const L4TransportFragment* fragments, uint32_t count) override;
  bool IsEncrypted() override { return false; }

  // One receive of up to 4096 bytes.
  virtual bool ReceiveSynchronous(std::string& text);
  virtual bool SendAsynchronous(const L4TransportFragment* fragments, uint32_t count);
  // Waits until the socket is writable: at most 5 s when wait, else without limit.
  virtual bool IsOperationComplete(bool wait);

 protected:
  // Sets the socket's send buffer to 262144 bytes.
  bool SendBufferAttach_(int socket, uint32_t& sendBufferSizeDefault) override;
  // Ethernet-type when the socket's local interface is one.
  uint32_t ConnectionKindDetermine_() override;
  bool ReceiveBefore_(uint8_t* buffer, uint32_t length, L4AdmissionPlace::Clock::time_point deadline) override;

 private:
  bool PrivateSendAsynchronous(const L4TransportFragment* fragments, uint32_t count);
};
