#pragma once
// The unidentified service of one viewer connection: the reference-counted
// core that embeds the connection's receiver and transmitter threads.
#include <atomic>
#include <mutex>
#include <string>

#include "ItsviewServerCommService.h"
#include "L5ThreadReceiver.h"
#include "L5ThreadTransmitter.h"
#include "PLSLockLightWeight.h"

class L5CommunicationServiceCore : public ItsviewServerCommServiceUnidentified {
 public:
  // Takes the transport over (the receiver owns it).
  L5CommunicationServiceCore(ItsviewCommLayer4TransportInstance* transport, const std::u16string& connectionText,
                             ItsviewServerCommunicationEvents* events, ItsviewCommL5NativeSettings* settings);
  ~L5CommunicationServiceCore() override;

  bool OperationStart() override;
  void OperationStop(bool noWait) override;
  bool IdentityCompare(const std::wstring& deviceIdentification, const std::wstring& displayText) override;
  bool IsIdentified() override { return m_Identified.load(); }

  void IdentitySet(const std::wstring& deviceIdentification, const std::wstring& displayText);
  bool IsEncrypted() const { return m_Encrypted; }
  void AddRef();
  void Release();
  // The identified service's reference, held for its whole life.
  void ServiceAttach();
  void ServiceDetach();
  // Takes ownership of the buffer; a frame message carries the number of its frame.
  bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer, uint64_t frameNumber = 0);
  void FrameObserverSet(L5TransmitFrameObserver* observer);
  void PingIntervalSet(L5TransmitBufferFactory* factory, uint32_t idleWaitMs, uint32_t pingPeriodMs);
  void ConnectionConditionChange();
  void CloseReasonSet(int32_t reason);
  void AdmissionPlaceRelease() { m_ThreadReceiver.AdmissionPlaceRelease(); }

 private:
  L5ThreadReceiver m_ThreadReceiver;
  L5ThreadTransmitter m_ThreadTransmitter;
  // The engine and the connection-reset timer may stop at the same time; the
  // transmitter thread must be joined only once.
  std::mutex m_TransmitterStopLock;
  PLSLockLightWeight m_IdentityLock;
  std::wstring m_DeviceIdentification;
  std::wstring m_DisplayText;
  bool m_Encrypted;
  std::atomic<bool> m_Identified{false};
  std::atomic<int32_t> m_CountReferences{0};
};
