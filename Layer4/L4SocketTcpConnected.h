#pragma once
// Plain TCP transport of one viewer connection.
#include <cstdint>
#include <string>
#include <utility>

#include "ItsviewCommLayer4TransportInstance.h"
#include "L4Admission.h"

class L4SocketTcpConnected : public ItsviewCommLayer4TransportInstance {
 public:
  L4SocketTcpConnected();
  explicit L4SocketTcpConnected(uint32_t connectionKind);
  ~L4SocketTcpConnected() override;
  L4SocketTcpConnected(const L4SocketTcpConnected&) = delete;
  L4SocketTcpConnected& operator=(const L4SocketTcpConnected&) = delete;

  bool Attach(int socket) override;
  void Detach() override;
  bool SendBufferSizeSet(int32_t size) override;
  bool SendTimeoutSet(int32_t value) override;
  bool ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) override;
  bool ReceiveSynchronous(uint8_t* buffer, uint32_t length) override;
  bool SendSynchronous(const L4TransportFragment* fragments, uint32_t count) override;
  bool IsEncrypted() override { return false; }
  uint32_t ConnectionKindGet() override { return m_ConnectionKind; }
  void ReservedOperation(uint32_t) override {}
  void IoCancel(bool receiveOnly) override;

  // The identification must be complete by the ticket's deadline; it gives
  // the ticket back then.
  void AdmissionTicketSet(L4AdmissionTicket ticket) { m_Ticket = std::move(ticket); }

  // One receive of up to 4096 bytes.
  virtual bool ReceiveSynchronous(std::string& text);
  virtual bool SendAsynchronous(const L4TransportFragment* fragments, uint32_t count);
  // Waits until the socket is writable: at most 5 s when wait, else without limit.
  virtual bool IsOperationComplete(bool wait);

 private:
  bool PrivateSendAsynchronous(const L4TransportFragment* fragments, uint32_t count);
  bool ReceiveBefore_(uint8_t* buffer, uint32_t length, L4AdmissionTicket::Clock::time_point deadline);

  int m_Socket = -1;
  uint32_t m_SendBufferSizeDefault = 0x40000;
  uint32_t m_ConnectionKind = L4ConnectionKindUndetermined;
  L4AdmissionTicket m_Ticket;
};
