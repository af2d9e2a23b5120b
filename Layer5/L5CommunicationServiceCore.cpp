/*
 * Runs one viewer connection with two threads: the receiver owns the transport and the transmitter
 * sends queued buffers over it. This sets the order of a stop: the transmitter must have ended
 * before the receiver may let the transport go. An identified service holds a counted reference,
 * and the last Release deletes the core. The identity texts have a lock of their own, separate
 * from the one that guards the stop.
 */
#include "L5CommunicationServiceCore.h"

#include <mutex>

#include "ItsviewLibServerEvents.h"
#include "L5UtilDebugTrace.h"
#include "SEUtil.h"

// A null transport counts as not encrypted. The state is read once here and kept.
L5CommunicationServiceCore::L5CommunicationServiceCore(ItsviewCommLayer4TransportInstance* transport,
                                                       const std::u16string& connectionText,
                                                       ItsviewServerCommunicationEvents* events,
                                                       ItsviewCommL5NativeSettings* settings)
    : m_ThreadReceiver(transport, connectionText, events, settings),
      m_ThreadTransmitter(transport),
      m_Encrypted(transport && transport->IsEncrypted()) {}

L5CommunicationServiceCore::~L5CommunicationServiceCore() = default;

bool L5CommunicationServiceCore::OperationStart() {
  // Started first, so the transmitter is already running when the receiver begins its work.
  if (!m_ThreadTransmitter.Start()) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5CommunicationServiceCore::OperationStart failed! m_ThreadTransmitter.Start\n");
    // The connection never runs: its transport goes now instead of leaking.
    m_ThreadReceiver.RequestExit(false);
    return false;
  }
  if (!m_ThreadReceiver.Start(this)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5CommunicationServiceCore::OperationStart failed! m_ThreadReceiver.Start\n");
    // The transmitter uses the transport until it has ended; only then does it go.
    m_ThreadTransmitter.RequestExit();
    m_ThreadTransmitter.Wait(PLS_INFINITE);
    m_ThreadReceiver.RequestExit(false);
    return false;
  }
  return true;
}

void L5CommunicationServiceCore::OperationStop(bool noWait) {
  {
    // Covers the request and the wait together: a second caller blocks until the first has seen
    // the thread end.
    std::lock_guard guard(m_TransmitterStopLock);
    m_ThreadTransmitter.RequestExit();
    m_ThreadTransmitter.Wait(PLS_INFINITE);
  }
  m_ThreadReceiver.RequestExit(noWait);
  // The wait for the receiver is outside the lock, so it does not hold up another caller of
  // OperationStop.
  if (!noWait) m_ThreadReceiver.Wait(PLS_INFINITE);
}

bool L5CommunicationServiceCore::IdentityCompare(const std::wstring& deviceIdentification,
                                                 const std::wstring& displayText) {
  // Same lock as in IdentitySet, so a comparison does not see one new text beside an old one. Both
  // texts must match, ignoring case.
  std::lock_guard guard(m_IdentityLock);
  return SEUtilStringEqualNoCase(deviceIdentification.c_str(), deviceIdentification.size(),
                                 m_DeviceIdentification.c_str(), m_DeviceIdentification.size()) &&
         SEUtilStringEqualNoCase(displayText.c_str(), displayText.size(), m_DisplayText.c_str(),
                                 m_DisplayText.size());
}

void L5CommunicationServiceCore::IdentitySet(const std::wstring& deviceIdentification,
                                             const std::wstring& displayText) {
  std::lock_guard guard(m_IdentityLock);
  m_DeviceIdentification = deviceIdentification;
  m_DisplayText = displayText;
}

void L5CommunicationServiceCore::AddRef() { m_CountReferences.fetch_add(1); }

void L5CommunicationServiceCore::Release() {
  // fetch_sub gives the count before the subtraction, so 1 means this call gave up the last
  // reference. No member may be touched afterwards.
  if (m_CountReferences.fetch_sub(1) == 1) delete this;
}

void L5CommunicationServiceCore::ServiceAttach() {
  // Counted before the flag is set, so whoever sees the core as identified can rely on the
  // reference being there.
  AddRef();
  m_Identified = true;
}

void L5CommunicationServiceCore::ServiceDetach() {
  // A service discarded before the engine took it leaves the core to the engine again.
  m_Identified = false;
  Release();
}

bool L5CommunicationServiceCore::TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer, uint64_t frameNumber) {
  m_ThreadTransmitter.BufferQueueSubmit(new L5TransmitOperation(buffer, frameNumber));
  // True means that the buffer was queued, not that it was sent.
  return true;
}

void L5CommunicationServiceCore::FrameObserverSet(L5TransmitFrameObserver* observer) {
  m_ThreadTransmitter.FrameObserverSet(observer);
}

void L5CommunicationServiceCore::PingIntervalSet(L5TransmitBufferFactory* factory, uint32_t idleWaitMs,
                                                 uint32_t pingPeriodMs) {
  m_ThreadTransmitter.PingIntervalSet(factory, idleWaitMs, pingPeriodMs);
}

void L5CommunicationServiceCore::ConnectionConditionChange() {
  m_ThreadReceiver.ConnectionConditionChange(TSVIEW_CONNECTION_CONDITION_CONGESTION);
}

void L5CommunicationServiceCore::CloseReasonSet(int32_t reason) { m_ThreadReceiver.CloseReasonSet(reason); }
