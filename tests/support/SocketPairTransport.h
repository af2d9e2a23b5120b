#pragma once
// A minimal byte transport over one end of a socket pair, for layer-5 tests:
// the test plays the viewer on the other end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "ItsviewCommLayer4TransportInstance.h"

class SocketPairTransport : public ItsviewCommLayer4TransportInstance {
 public:
  // Creates a connected AF_UNIX stream pair: the transport gets one end,
  // ViewerSocketGet the other (owned by the test).
  SocketPairTransport(uint32_t connectionKind = 1, bool encrypted = false);
  ~SocketPairTransport() override;

  int ViewerSocketGet() const { return m_ViewerSocket; }
  // The transport's own end, for tests that wait until a receive blocks on it.
  int SocketGet() const { return m_Socket; }
  static int LiveCountGet() { return s_LiveCount.load(); }
  int32_t SendBufferSizeLastGet() const { return m_SendBufferSizeLast.load(); }
  uint32_t ReservedOperationLastGet() const { return m_ReservedOperationLast.load(); }
  int32_t SendTimeoutLastGet() const { return m_SendTimeoutLast.load(); }

  bool Attach(int socket) override;
  void Detach() override;
  bool SendBufferSizeSet(int32_t size) override;
  bool SendTimeoutSet(int32_t value) override;
  bool ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) override;
  bool ReceiveSynchronous(uint8_t* buffer, uint32_t length) override;
  bool SendSynchronous(const L4TransportFragment* fragments, uint32_t count) override;
  bool IsEncrypted() override { return m_Encrypted; }
  uint32_t ConnectionKindGet() override { return m_ConnectionKind; }
  void ReservedOperation(uint32_t serviceKind) override { m_ReservedOperationLast = serviceKind; }
  void IoCancel(bool receiveOnly) override;
  std::shared_ptr<ItsviewCommLayer4AdmissionPlace> AdmissionPlaceGet() override { return m_pPlace; }
  // A place the connection then holds, as an admitted one does.
  void AdmissionPlaceSet(std::shared_ptr<ItsviewCommLayer4AdmissionPlace> place) { m_pPlace = std::move(place); }

 private:
  int m_Socket = -1;
  int m_ViewerSocket = -1;
  uint32_t m_ConnectionKind;
  bool m_Encrypted;
  std::atomic<int32_t> m_SendBufferSizeLast{0};
  std::atomic<uint32_t> m_ReservedOperationLast{0};
  std::atomic<int32_t> m_SendTimeoutLast{0};
  std::shared_ptr<ItsviewCommLayer4AdmissionPlace> m_pPlace;
  static std::atomic<int> s_LiveCount;
};
