/*
 * Connects one identified viewer to the core of its connection. Messages go out through the core
 * under the current frame number, while acknowledgements and transmitter reports come back into
 * the flow control. A frame begins with FlowControlStart, then its messages are submitted, and
 * FlowControlFrameWait holds the sender back until the viewer keeps up. The constructor attaches
 * to the core and the destructor undoes this in reverse order. The reset timer runs only after a
 * separate call of ConnectionTimerStart.
 */
#include "L5CommServiceIdentifiedCommon.h"

#include "ItsviewCommLayer4IdentificationData.h"
#include "L5CommunicationServiceCore.h"
#include "L5Protocol.h"
#include "L5UtilDebugTrace.h"
#include "SEUtil.h"

// The core must not be null, as it is used unchecked. The inactivity disconnect is on only if the
// viewer set its bit in the feature flags.
L5CommServiceIdentifiedCommon::L5CommServiceIdentifiedCommon(
    L5CommunicationServiceCore* core, uint32_t connectionKind, const std::wstring& deviceIdentification,
    const std::wstring& displayText, const SmplHeader& identificationHeader, uint32_t /*idleWaitMs*/,
    uint32_t timerPeriodMs, uint32_t inactivityTimeoutMs, uint32_t flowWindow, uint32_t flowWaitMs,
    L5ThreadTimerConnectionReset::ClockMsGet clock)
    : m_pCore(core),
      m_TransmitBufferFactory(static_cast<int32_t>(identificationHeader.U32Get(IDENTIFICATION_OFFSET_CLIENT_TYPE))),
      m_TimerConnectionReset(timerPeriodMs,
                             (identificationHeader.U16Get(IDENTIFICATION_OFFSET_FEATURE_FLAGS) &
                              IDENTIFICATION_FEATURE_FLAG_INACTIVITY_DISCONNECT) != 0,
                             clock),
      m_DeviceIdentification(deviceIdentification),
      m_DisplayText(displayText),
      m_ConnectionType(L5Protocol::ConnectionTypeGet(connectionKind)),
      m_OsType(static_cast<int32_t>(identificationHeader.U32Get(IDENTIFICATION_OFFSET_OS_TYPE))),
      m_IdentificationWord1(
          static_cast<int16_t>(identificationHeader.U16Get(IDENTIFICATION_OFFSET_IDENTIFICATION_WORD_1))),
      m_IdentificationWord2(identificationHeader.U16Get(IDENTIFICATION_OFFSET_IDENTIFICATION_WORD_2)),
      m_InactivityTimeoutMs(inactivityTimeoutMs) {
  m_pCore->ServiceAttach();
  m_FlowControl.Configure(flowWindow, flowWaitMs);
  // Registered last, so the first report from the transmitter finds the flow control already
  // configured.
  m_pCore->FrameObserverSet(this);
}

L5CommServiceIdentifiedCommon::~L5CommServiceIdentifiedCommon() {
  // The timer and the transmitter call into this object: they stop before anything else goes.
  m_TimerConnectionReset.RequestExit();
  m_pCore->FrameObserverSet(nullptr);
  // This may drop the last reference and delete the core, so the observer is removed before it and
  // m_pCore is not used after it.
  m_pCore->ServiceDetach();
}

void L5CommServiceIdentifiedCommon::Disconnect(bool noWait) {
  // A frame thread waiting for this viewer's acknowledgement stops waiting.
  m_FlowControl.Close();
  // noWait spares only the wait for the receiver; the core waits for the transmitter in both
  // cases.
  m_pCore->OperationStop(noWait);
}

const std::wstring& L5CommServiceIdentifiedCommon::DeviceIdentificationGet() { return m_DeviceIdentification; }

const std::wstring& L5CommServiceIdentifiedCommon::DeviceNameGet() { return m_DisplayText; }

void L5CommServiceIdentifiedCommon::ConnectionInfoGet(int32_t& connectionType, int32_t& osType) {
  connectionType = m_ConnectionType;
  osType = m_OsType;
}

void L5CommServiceIdentifiedCommon::IdentificationWordsGet(int16_t& word1, uint16_t& word2) {
  word1 = m_IdentificationWord1;
  word2 = m_IdentificationWord2;
}

bool L5CommServiceIdentifiedCommon::IsEncrypted() { return m_pCore->IsEncrypted(); }

ItsviewCommSvcTransmitBufferFactory* L5CommServiceIdentifiedCommon::TransmitBufferFactoryGet() {
  return &m_TransmitBufferFactory;
}

bool L5CommServiceIdentifiedCommon::TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) {
  // Null is refused here because the core wraps a buffer without looking at it.
  if (!buffer) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5CommServiceIdentifiedCommon::TransmitBufferSubmit failed! nullptr == pBuffer\n");
    return false;
  }
  // The number is read at the moment of submitting, so a message belongs to the frame that
  // FlowControlStart opened last, or to number 0 before the first frame.
  return m_pCore->TransmitBufferSubmit(buffer, m_FrameNumber.load());
}

bool L5CommServiceIdentifiedCommon::TransmitError(int32_t code) {
  ItsviewCommSvcTransmitBuffer* message = m_TransmitBufferFactory.CreateError(code);
  if (!message) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5CommServiceIdentifiedCommon::TransmitError failed! m_TransmitBufferFactory.CreateDisconnect\n");
    return false;
  }
  if (!TransmitBufferSubmit(message)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5CommServiceIdentifiedCommon::TransmitError failed! TransmitBufferSubmit\n");
    return false;
  }
  // The close reason is recorded only once the message is queued; after a failure it stays as it
  // was.
  m_pCore->CloseReasonSet(code);
  return true;
}

bool L5CommServiceIdentifiedCommon::TransmitFragmentReset() {
  // The reset has no message type of its own here: it travels as a ping with both arguments 0.
  ItsviewCommSvcTransmitBuffer* message = m_TransmitBufferFactory.CreatePing(0, 0);
  if (!message) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5CommServiceIdentifiedCommon::TransmitFragmentReset failed! m_TransmitBufferFactory.CreatePing\n");
    return false;
  }
  if (!TransmitBufferSubmit(message)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5CommServiceIdentifiedCommon::TransmitFragmentReset failed! TransmitBufferSubmit\n");
    return false;
  }
  return true;
}

bool L5CommServiceIdentifiedCommon::ConnectionTimerStart() {
  if (!m_TimerConnectionReset.Initialize(this)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE,
                     L"L5CommServiceIdentifiedCommon::ConnectionTimerStart failed! m_TimerConnectionReset.Initialize\n");
    return false;
  }
  // The timeout is set only on a timer that has been initialized.
  m_TimerConnectionReset.Set(m_InactivityTimeoutMs);
  return true;
}

void L5CommServiceIdentifiedCommon::ConnectionTimerStop() { m_TimerConnectionReset.RequestExit(); }

// Call this before the first message of a frame. The counter starts at 0, so the first frame has
// number 1.
void L5CommServiceIdentifiedCommon::FlowControlStart() {
  // The frame's messages follow: they carry its number.
  m_FrameNumber.fetch_add(1);
  m_FlowControl.TransmitCount();
}

void L5CommServiceIdentifiedCommon::FlowControlFrameWait() {
  if (m_FlowControl.WaitForAcknowledge()) return;
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5CommServiceIdentifiedCommon::FlowControlFrameWait failed! %s\n",
                   SEUtilWideToUtf8(m_DeviceIdentification.c_str()).c_str());
  // The caller is not told of a failed wait; the failure is counted at the reset timer instead.
  m_TimerConnectionReset.WaitFailureCount();
}

void L5CommServiceIdentifiedCommon::FlowControlReset() { m_FlowControl.Reset(); }

void L5CommServiceIdentifiedCommon::ClientActivityReport(bool acknowledged) {
  if (acknowledged) m_FlowControl.Acknowledge();
  // An activity ping counts as a sign of life too, but only an acknowledgement moves the flow
  // control on.
  m_TimerConnectionReset.ActivityUpdate(acknowledged);
}

void L5CommServiceIdentifiedCommon::FrameHandedOut() { m_FlowControl.FrameHandedOut(); }

// However many frames are lost, one flag is set: after a count of 3, FrameRefreshTake still gives
// true just once.
void L5CommServiceIdentifiedCommon::FramesDropped(uint32_t count) {
  m_FlowControl.FramesDropped(count);
  m_FrameRefreshWanted = true;
}

void L5CommServiceIdentifiedCommon::CongestionReport() {
  // Only types 0 and 1 report congestion: connection kind 2 becomes type 1 and reports, kind 3
  // becomes type 2 and does not.
  if (m_ConnectionType < 2) m_pCore->ConnectionConditionChange();
}

void L5CommServiceIdentifiedCommon::AdmissionPlaceRelease() { m_pCore->AdmissionPlaceRelease(); }
