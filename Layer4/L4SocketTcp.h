#pragma once
// What the plain and the TLS transport do alike on their TCP socket: own it,
// shut it down, size its send buffer, limit its sends and receive the
// identification through it. Each transport class keeps its own trace texts.
#include <cstdint>
#include <memory>
#include <utility>

#include "ItsviewCommLayer4TransportInstance.h"
#include "L4Admission.h"

// The trace texts of one transport class; each %d is errno.
struct L4SocketTcpTexts {
  const wchar_t* closeFailed;
  const wchar_t* attachAttached;
  const wchar_t* attachNoDelayFailed;
  const wchar_t* detachWithoutSocket;
  const wchar_t* detachShutdownFailed;
  const wchar_t* sendBufferSizeSetFailed;
  const wchar_t* sendTimeoutSetFailed;
  const wchar_t* ioCancelWithoutSocket;
  const wchar_t* ioCancelShutdownFailed;
  const wchar_t* identificationInvalidParameter;
  const wchar_t* identificationHeaderReceiveFailed;
  const wchar_t* identificationHeaderInvalid;
  const wchar_t* identificationPayloadReceiveFailed;
};

class L4SocketTcp : public ItsviewCommLayer4TransportInstance {
 public:
  // Closes the socket.
  ~L4SocketTcp() override;
  L4SocketTcp(const L4SocketTcp&) = delete;
  L4SocketTcp& operator=(const L4SocketTcp&) = delete;

  // Takes the socket: its send buffer (SendBufferAttach_), then TCP_NODELAY.
  bool Attach(int socket) override;
  // Shuts the socket down both ways; only the destructor closes it.
  void Detach() override;
  // -1 selects the default send-buffer size.
  bool SendBufferSizeSet(int32_t size) override;
  bool SendTimeoutSet(int32_t value) override;
  // Header, connection kind (set also when the header is then refused), header
  // check, payload; all by the place's deadline. After a failed one the
  // connection is over.
  bool ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) override;
  uint32_t ConnectionKindGet() override { return m_ConnectionKind; }
  void ReservedOperation(uint32_t) override {}
  void IoCancel(bool receiveOnly) override;
  std::shared_ptr<ItsviewCommLayer4AdmissionPlace> AdmissionPlaceGet() override { return m_pPlace; }

  // The connection's place among the unidentified ones, set before Attach:
  // the identification must be complete by its deadline.
  void AdmissionPlaceSet(std::shared_ptr<L4AdmissionPlace> place) { m_pPlace = std::move(place); }

 protected:
  L4SocketTcp(const L4SocketTcpTexts& texts, uint32_t sendBufferSizeDefault, uint32_t connectionKind);
  int SocketGet() const { return m_Socket; }
  L4AdmissionPlace::Clock::time_point IdentificationDeadlineGet() const {
    return m_pPlace ? m_pPlace->DeadlineGet() : L4AdmissionPlace::Clock::time_point::max();
  }
  // Closes a socket given to Attach and not taken: the place no longer reaches it.
  void SocketCloseUnattached_(int socket) { L4AdmissionSocketClose(m_pPlace.get(), socket); }
  // The peer learns now that its connection is over, not only when it is taken down.
  void IdentificationFailureEnd_();

  // Gives the socket just taken its default send buffer, or learns the size it
  // has as the default; traces its own failure.
  virtual bool SendBufferAttach_(int socket, uint32_t& sendBufferSizeDefault) = 0;
  // The kind of the connection whose identification header has arrived.
  virtual uint32_t ConnectionKindDetermine_() = 0;
  // Reads exactly length bytes, giving up at the deadline (time_point::max(): none).
  virtual bool ReceiveBefore_(uint8_t* buffer, uint32_t length, L4AdmissionPlace::Clock::time_point deadline) = 0;

 private:
  bool IdentificationReceive_(ItsviewCommLayer4IdentificationData* identificationData);

  const L4SocketTcpTexts& m_Texts;
  int m_Socket = -1;
  uint32_t m_SendBufferSizeDefault;
  uint32_t m_ConnectionKind;
  std::shared_ptr<L4AdmissionPlace> m_pPlace;
};
