#pragma once
// Transport on a TCP socket whose byte moving is left to a subclass.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "ItsviewCommLayer4TransportInstance.h"
#include "L4Admission.h"

class L4SocketTcpCommBase : public ItsviewCommLayer4TransportInstance {
 public:
  ~L4SocketTcpCommBase() override;
  L4SocketTcpCommBase(const L4SocketTcpCommBase&) = delete;
  L4SocketTcpCommBase& operator=(const L4SocketTcpCommBase&) = delete;

  void Detach() override;
  bool SendBufferSizeSet(int32_t size) override;
  bool SendTimeoutSet(int32_t value) override;
  bool ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) override;
  bool ReceiveSynchronous(uint8_t* buffer, uint32_t length) override;
  bool SendSynchronous(const L4TransportFragment* fragments, uint32_t count) override;
  uint32_t ConnectionKindGet() override { return m_ConnectionKind; }
  void ReservedOperation(uint32_t) override {}
  void IoCancel(bool receiveOnly) override;

  // The identification must be complete by the ticket's deadline; it gives
  // the ticket back then.
  void AdmissionTicketSet(L4AdmissionTicket ticket) { m_Ticket = std::move(ticket); }

  virtual bool SendAsynchronous(const L4TransportFragment* fragments, uint32_t count);
  virtual bool IsOperationComplete(bool) { return true; }
  virtual bool ReceiveSync(uint8_t* buffer, uint32_t length) = 0;
  // ReceiveSync that gives up at the deadline (time_point::max(): none).
  virtual bool ReceiveSyncBefore(uint8_t* buffer, uint32_t length, L4AdmissionTicket::Clock::time_point deadline) = 0;
  virtual bool ReceiveSync(std::string& text) = 0;
  virtual bool SendSync(const L4TransportFragment* fragments, uint32_t count) = 0;
  virtual bool SendAsync(const L4TransportFragment* fragments, uint32_t count) = 0;

 protected:
  L4SocketTcpCommBase() = default;
  // Takes the socket: reads its send-buffer size and sets TCP_NODELAY.
  bool Attach(int socket) override;
  int SocketGet() const { return m_Socket; }
  // Longest wait for room to send, in milliseconds; -1 without limit.
  int SendTimeoutGet() const { return m_SendTimeoutMs.load(); }
  L4AdmissionTicket::Clock::time_point IdentificationDeadlineGet() const { return m_Ticket.DeadlineGet(); }

 private:
  int m_Socket = -1;
  uint32_t m_SendBufferSizeDefault = 0;
  uint32_t m_ConnectionKind = L4ConnectionKindUndetermined;
  std::atomic<int> m_SendTimeoutMs{-1};
  L4AdmissionTicket m_Ticket;
};
