/*
 * Reads the messages of one viewer connection on its own thread and turns them into calls on the
 * engine's event interface. Run loops: Receive_ fetches a header, IdentificationHandle_ answers
 * the identification by creating a desktop or speaker service, and OnPacketReceived_ dispatches
 * what a desktop client sends afterwards. When the loop ends, Report_ tells the engine how the
 * connection ended. Start must come first because it supplies the core. RequestExit takes the
 * transport away under m_ReceiveLock, while m_StateLock guards the published service and the
 * stopped flag against condition reports from outside the loop.
 */
#include "L5ThreadReceiver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ItsviewServerCommunicationEvents.h"
#include "L5CommServiceDesktop.h"
#include "L5CommServiceSpeaker.h"
#include "L5CommunicationServiceCore.h"
#include "L5Protocol.h"
#include "L5UtilDebugTrace.h"
#include "PLUtf.h"
#include "SEUtil.h"

namespace {

// Types 1, 6, 7, 9, 10, 11, 12 and 13.
constexpr uint32_t kAcceptedTypesMask = 0x3EC2;
// Longest pause between the end of an identified connection and its report. RequestExit(false)
// cuts it short through m_ReportPauseEnd; RequestExit(true) lets it run.
constexpr uint32_t kReportDelayMs = 2000;

std::wstring Widen(const std::u16string& text) {
  return PLUtilUtf16ToWide(reinterpret_cast<const uint16_t*>(text.c_str()), text.size());
}

}  // namespace

// The transport passes to this object, and RequestExit deletes it. The events and settings are not
// deleted here and must outlive the thread, which calls the events up to its last report.
L5ThreadReceiver::L5ThreadReceiver(ItsviewCommLayer4TransportInstance* transport,
                                   const std::u16string& connectionText, ItsviewServerCommunicationEvents* events,
                                   ItsviewCommL5NativeSettings* settings)
    : m_pTransport(transport), m_ConnectionText(Widen(connectionText)), m_pEvents(events), m_pSettings(settings) {}

L5ThreadReceiver::~L5ThreadReceiver() {
  // Run reads the members destroyed below.
  Wait(PLS_INFINITE);
}

// Speaker and unidentified clients (types 3 and 4) may send nothing that reaches
// OnPacketReceived_. The header type is bounded before the shift, because shifting a 32-bit value
// by 32 or more is undefined. Type 8, for instance, leaves 0x3E, whose lowest bit is 0, so it is
// refused. A new message type needs both its bit in the mask and a case in OnPacketReceived_.
bool L5ThreadReceiver::IsMessageAccepted(uint32_t headerType, int32_t clientType) {
  if (clientType < 0 || clientType >= L5_CLIENT_TYPE_SPEAKER) return false;
  if (headerType >= PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_AUDIO_SPEAKER) return false;
  return (kAcceptedTypesMask >> headerType) & 1;
}

// The flag and the event are cleared before the thread exists, so that a stop from an earlier run
// neither ends the loop nor shortens the report pause.
bool L5ThreadReceiver::Start(L5CommunicationServiceCore* core) {
  m_ExitRequested = false;
  m_ReportPauseEnd.Reset();
  m_pCore = core;
  // Fetched now because RequestExit may delete the transport long before AdmissionPlaceRelease is
  // called.
  if (m_pTransport) m_pAdmissionPlace = m_pTransport->AdmissionPlaceGet();
  if (PLSThreadBase::Start()) return true;
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Start L5ThreadBase::Start failed!\n");
  return false;
}

// Stops the loop and deletes the transport. The flag is raised before the lock is tried, so a
// receiver that gets the lock afterwards sees it and does not start another read. It does not wait
// for the thread to finish; the destructor does that.
void L5ThreadReceiver::RequestExit(bool noWait) {
  L5UtilDebugTrace(L5_TRACE_OPERATION, L"L5ThreadReceiver::RequestExit\n");
  m_NoWait = noWait;
  m_ExitRequested = true;
  // The caller waits for the report: the main loop, whose wait would hold up
  // every other viewer's input.
  if (!noWait) m_ReportPauseEnd.Set();
  // Lets one stop at a time through. Since m_pTransport is cleared only below, the pointer can be
  // used here for the cancel even while the receiving thread holds the other lock. A second call
  // finds it null, and deleting null does nothing.
  std::lock_guard exitGuard(m_ExitLock);
  if (!m_ReceiveLock.TryLock()) {
    // A receive is blocked: cancel it once (every later receive fails at
    // once), then wait for the thread to let go of the lock.
    if (m_pTransport) {
      m_pTransport->IoCancel(true);
      m_pTransport->Detach();
    }
    // The thread also holds this lock while it handles the identification, so a stop arriving then
    // waits until ConnectionIdentified has returned.
    m_ReceiveLock.Lock();
  }
  L5UtilDebugTrace(L5_TRACE_OPERATION, L"L5ThreadReceiver::RequestExit ENTERED CRIT SECTION\n");
  // The pointer is cleared under the lock and the object deleted after it: whoever takes the lock
  // next finds null and leaves the transport alone.
  ItsviewCommLayer4TransportInstance* transport = m_pTransport;
  m_pTransport = nullptr;
  m_ReceiveLock.Unlock();
  delete transport;
}

// The event is raised with m_StateLock held. Run must take the same lock to set m_Stopped, so no
// condition change can overlap or follow the final report of the connection.
void L5ThreadReceiver::ConnectionConditionChange(int32_t condition) {
  std::lock_guard guard(m_StateLock);
  if (!m_Stopped && m_pDesktop && m_ClientType >= 0 && m_ClientType < L5_CLIENT_TYPE_SPEAKER)
    m_pEvents->ConnectionConditionChange(m_pDesktop->CommonGet(), condition);
}

void L5ThreadReceiver::AdmissionPlaceRelease() {
  // Set before the thread started and never changed after; the place's
  // release is locked and may come any number of times.
  if (m_pAdmissionPlace) m_pAdmissionPlace->Release();
}

void L5ThreadReceiver::CloseReasonSet(int32_t reason) { CloseSet_(L5_CLOSE_KIND_LOCAL_ERROR, reason); }

// Kind and reason are stored as one value, so Report_ cannot pair the kind of one call with the
// reason of another. The last call before the report wins.
void L5ThreadReceiver::CloseSet_(int32_t kind, int32_t reason) { m_Close.store(Close{kind, reason}); }

// Null until a service has been published by IdentificationHandle_.
ItsviewServerCommServiceIdentifiedCommon* L5ThreadReceiver::CommonGet_() {
  if (m_pDesktop) return m_pDesktop->CommonGet();
  return m_pSpeaker ? m_pSpeaker->CommonGet() : nullptr;
}

// Reads the next message into session.header. The lock is held through the blocking read, which
// keeps RequestExit from deleting the transport in use. False means the connection is over or a
// stop was requested; the close kind and reason are left untouched.
bool L5ThreadReceiver::Receive_(Session& session) {
  session.header.Clear();
  std::lock_guard guard(m_ReceiveLock);
  if (!m_pTransport || m_ExitRequested) return false;
  if (session.identificationPending) {
    if (!m_pTransport->ReceiveIdentification(&session.identification)) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! m_pCommunicationChannel->ReceiveIdentification %s\n",
                       session.connectionName.c_str());
      return false;
    }
    // Copied so that Run can trace and dispatch the identification like any other message. The
    // payload stays in session.identification for the validation.
    std::memcpy(session.header.Bytes, session.identification.HeaderGet(), session.identification.HeaderSizeGet());
    return true;
  }
  if (!m_pTransport->ReceiveSynchronous(session.header.Bytes, SMPL_HEADER_SIZE) || !PayloadSkip_(session)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! m_pCommunicationChannel->ReceiveSynchronous %s\n",
                     session.connectionName.c_str());
    return false;
  }
  return true;
}

// Called with m_ReceiveLock held. An announced payload of 10000 bytes is read as 4096, 4096 and
// 1808. The length comes from the viewer, so it sets the number of rounds and not the size of the
// buffer.
bool L5ThreadReceiver::PayloadSkip_(const Session& session) {
  // Viewer messages carry no payload; one announced anyway is read and dropped
  // so that its bytes are never taken for the next header.
  uint32_t left = session.header.CountbyteDataFollowingHeaderGet();
  if (left == 0) return true;
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run payload skipped! HeaderType:%d Count:%u %s\n",
                   session.header.HeaderTypeGet(), left, session.connectionName.c_str());
  uint8_t discard[4096];
  while (left > 0) {
    // A stop does not wait for the rest of a long payload.
    if (m_ExitRequested) return false;
    const uint32_t chunk = std::min<uint32_t>(left, sizeof discard);
    if (!m_pTransport->ReceiveSynchronous(discard, chunk)) return false;
    left -= chunk;
  }
  return true;
}

// For a service the engine has not accepted. The ping interval is withdrawn before the delete, in
// that order.
void L5ThreadReceiver::ServiceDiscard_(ItsviewServerCommServiceIdentifiedBase* service) {
  // The transmitter must not keep pinging through the deleted service's factory.
  m_pCore->PingIntervalSet(nullptr, PLS_INFINITE, 0);
  delete service;
}

// Needs a transport that is not null and m_ReceiveLock held, which IdentificationHandle_ and Run
// see to. Returns null on failure, with the service already deleted.
L5CommServiceDesktop* L5ThreadReceiver::CommSvcDesktopInitialize_(const L4L5IdentificationData& identification,
                                                                  const std::wstring& deviceIdentification,
                                                                  const std::wstring& displayText) {
  const auto idleWaitMs = static_cast<uint32_t>(m_pSettings->PingIntervalGet());
  const auto timerPeriodMs = static_cast<uint32_t>(m_pSettings->ConnectionTimerPeriodGet());
  auto* desktop = new L5CommServiceDesktop(
      m_pCore, m_pTransport->ConnectionKindGet(), deviceIdentification, displayText, identification.HeaderRecordGet(),
      idleWaitMs, timerPeriodMs, static_cast<uint32_t>(m_pSettings->ConnectionTimeoutGet()),
      static_cast<uint32_t>(m_pSettings->FlowControlWindowGet()),
      static_cast<uint32_t>(m_pSettings->FlowControlTimeoutGet()), m_pSettings->ConnectionClockGet());
  // A plain delete is enough here, since the transmitter has not yet been given this service's
  // factory. Once PingIntervalSet has run, a failure must go through ServiceDiscard_.
  if (!desktop->ConnectionParametersSet(m_pTransport)) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::CommSvcDesktopInitialize_ failed! pInstance->ConnectionParametersSet\n");
    delete desktop;
    return nullptr;
  }
  L5CommServiceIdentifiedCommon& common = desktop->CommonPartGet();
  m_pCore->PingIntervalSet(&common.FactoryGet(), idleWaitMs, timerPeriodMs);
  // Clients with this flag set are sent a settings message. It is submitted before the engine
  // hears of the connection, and failure to queue it ends the connection.
  if (identification.HeaderRecordGet().U16Get(IDENTIFICATION_OFFSET_CLIENT_FLAGS) &
      IDENTIFICATION_CLIENT_FLAG_NEW_STYLE) {
    ItsviewCommSvcTransmitBuffer* settings = common.FactoryGet().CreateSettings();
    if (!settings || !common.TransmitBufferSubmit(settings)) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::CommSvcDesktopInitialize_ failed! TransmitBufferSubmit Settings\n");
      ServiceDiscard_(desktop);
      return nullptr;
    }
  }
  return desktop;
}

// Same preconditions as the desktop variant, but no ping interval is handed to the core and there
// is no failure result.
L5CommServiceSpeaker* L5ThreadReceiver::CommSvcSpeakerInitialize_(const L4L5IdentificationData& identification,
                                                                  const std::wstring& deviceIdentification,
                                                                  const std::wstring& displayText) {
  auto* speaker = new L5CommServiceSpeaker(
      m_pCore, m_pTransport->ConnectionKindGet(), deviceIdentification, displayText, identification.HeaderRecordGet(),
      static_cast<uint32_t>(m_pSettings->PingIntervalGet()),
      static_cast<uint32_t>(m_pSettings->ConnectionTimerPeriodGet()),
      static_cast<uint32_t>(m_pSettings->ConnectionTimeoutGet()),
      static_cast<uint32_t>(m_pSettings->FlowControlWindowGet()),
      static_cast<uint32_t>(m_pSettings->FlowControlTimeoutGet()));
  m_pTransport->ReservedOperation(4);
  return speaker;
}

// Turns a received identification into a published service. Each false ends the loop in Run. Up to
// the point where session.identified is set, such an end is reported as Disconnected; after it, as
// the loss or close of the service.
bool L5ThreadReceiver::IdentificationHandle_(Session& session) {
  // The validation comes before any field is used to name the connection or choose a service.
  if (!L5Protocol::PacketIdentificationValidate(&session.header, session.identification.PayloadGet())) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! L5Protocol::PacketIdentificationValidate\n");
    return false;
  }
  // The transport is used below; a stop that already took it ends the connection.
  if (!m_pTransport) return false;
  const std::wstring deviceIdentification = session.identification.DeviceIdentificationGet();
  session.connectionName = SEUtilWideToUtf8(deviceIdentification.c_str());
  session.displayText = session.identification.DeviceNameGet() + L" " + m_ConnectionText;
  m_pCore->IdentitySet(deviceIdentification, session.displayText);
  const std::string displayText = SEUtilWideToUtf8(session.displayText.c_str());
  const auto clientType =
      static_cast<int32_t>(session.identification.HeaderRecordGet().U32Get(IDENTIFICATION_OFFSET_CLIENT_TYPE));
  L5CommServiceDesktop* desktop = nullptr;
  L5CommServiceSpeaker* speaker = nullptr;
  bool accepted;
  // Type 3 gets a speaker service and every other type that passed the validation a desktop one,
  // so exactly one of the two pointers is set from here on. Report_ relies on this.
  if (clientType == L5_CLIENT_TYPE_SPEAKER) {
    speaker = CommSvcSpeakerInitialize_(session.identification, deviceIdentification, session.displayText);
    accepted = m_pEvents->ConnectionIdentified(speaker);
  } else {
    desktop = CommSvcDesktopInitialize_(session.identification, deviceIdentification, session.displayText);
    if (!desktop) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! Communication service Initialize %s\n",
                       session.connectionName.c_str());
      return false;
    }
    accepted = m_pEvents->ConnectionIdentified(desktop);
  }
  if (!accepted) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! IndicateConnectionIdentified_ %s\n",
                     session.connectionName.c_str());
    // The cast gives both branches of the conditional a common base type. The members are still
    // null at this point, so nothing keeps a pointer to the deleted service.
    ServiceDiscard_(desktop ? static_cast<ItsviewServerCommServiceIdentifiedBase*>(desktop) : speaker);
    return false;
  }
  {
    // Pointer and client type are published together, so ConnectionConditionChange cannot see a
    // service without its type.
    std::lock_guard guard(m_StateLock);
    m_pDesktop = desktop;
    m_pSpeaker = speaker;
    m_ClientType = clientType;
  }
  L5UtilDebugTrace(L5_TRACE_IDENTIFICATION, L"   L5ThreadReceiver::Run IDENTIFIED %s %s %s\n",
                   session.connectionName.c_str(), displayText.c_str(), L5Protocol::ServiceKindTextGet(clientType));
  session.identificationPending = false;
  // Set before the timer is started: the engine already knows the service, so even a failed timer
  // start must end in a report that names it.
  session.identified = true;
  if (desktop && !desktop->CommonPartGet().ConnectionTimerStart()) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! pCommon->ConnectionTimerStart %s\n",
                     session.connectionName.c_str());
    return false;
  }
  return true;
}

// False makes Run close the connection as a protocol failure. Messages of a known type with
// unusable contents are logged and dropped with true instead, so that one bad input event does not
// cost the viewer its session.
bool L5ThreadReceiver::OnPacketReceived_(const SmplHeader& header) {
  ItsviewServerCommServiceIdentifiedCommon* common = CommonGet_();
  if (!m_pDesktop || !common) return false;
  L5CommServiceIdentifiedCommon& commonPart = m_pDesktop->CommonPartGet();
  const uint32_t type = header.HeaderTypeGet();
  switch (type) {
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING:
      // Only a ping carrying the viewer-active option counts as activity; other pings are accepted
      // without effect.
      if (header.U32Get(SMPL_OFFSET_PING_OPTION) == SMPL_PING_OPTION_VIEWER_ACTIVE)
        commonPart.ClientActivityReport(false);
      return true;
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_DISPLAY_SETTINGS: {
      const uint32_t state = header.U32Get(SMPL_OFFSET_STREAM_STATE);
      // A state equal to the last one is dropped, so a 2 straight after a 2 raises no second
      // resume event.
      if (state == m_StreamState) {
        L5UtilDebugTrace(L5_TRACE_FAILURE,
                         L"L5ThreadReceiver::OnPacketReceived_ EVT_DISPLAY_SETTINGS failed! Previous state:%d\n",
                         m_StreamState);
        return true;
      }
      m_StreamState = state;
      if (state == SMPL_STREAM_STATE_RESUMED)
        m_pEvents->DisplayStreamResumed(m_pDesktop);
      else if (state == SMPL_STREAM_STATE_PAUSED)
        m_pEvents->DisplayStreamPaused(m_pDesktop);
      else
        L5UtilDebugTrace(L5_TRACE_FAILURE,
                         L"L5ThreadReceiver::OnPacketReceived_ EVT_DISPLAY_SETTINGS failed! Invalid stream state:%d\n",
                         state);
      return true;
    }
    case PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK:
      // True marks activity that came with a frame acknowledgement; the ping above passes false.
      commonPart.ClientActivityReport(true);
      return true;
    case PROTOCOL_TESSAVIEW_ROTATION:
      // The event carries the service and not the angle, so the new value must be stored before it
      // is raised.
      m_pDesktop->RotationStore(static_cast<int32_t>(header.U32Get(SMPL_OFFSET_ROTATION)));
      m_pEvents->DisplayRotationChanged(m_pDesktop);
      return true;
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_MOUSE: {
      int32_t words[5];
      // Five consecutive words, at offsets 0x08, 0x0C, 0x10, 0x14 and 0x18, passed on as signed
      // values without a range check.
      for (size_t i = 0; i < 5; ++i) words[i] = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_MOUSE + 4 * i));
      m_pEvents->InputMouse(common, words[0], words[1], words[2], words[3], words[4]);
      return true;
    }
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_KEYBOARD: {
      const uint32_t flags = header.U32Get(SMPL_OFFSET_KEYBOARD_FLAGS);
      const auto word1 = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_KEYBOARD_WORD_1));
      const auto word2 = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_KEYBOARD_WORD_2));
      // The Unicode flag is tested first and wins when both are set: flags 0x10004 send word 2 as
      // a character. With the scan code flag alone, word 1 is sent. With neither, both words and
      // the flags go out as a hardware key.
      if (flags & SMPL_KEYBOARD_FLAG_UNICODE)
        m_pEvents->InputKeyboardSoftware(common, word2, true);
      else if (flags & SMPL_KEYBOARD_FLAG_SCAN_CODE)
        m_pEvents->InputKeyboardSoftware(common, word1, false);
      else
        m_pEvents->InputKeyboardHardware(common, word1, word2, static_cast<int32_t>(flags));
      return true;
    }
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_TOUCH: {
      // The header holds at most 8 contacts; a count outside 1..8 is refused.
      const uint32_t count = header.U32Get(SMPL_OFFSET_TOUCH_COUNT_MINUS_1) + 1;
      // The field holds the count less one: 7 gives 8 and passes, 8 gives 9 and is refused.
      // 0xFFFFFFFF wraps to 0, which the lower bound catches; without it, count - 1 below would
      // wrap back to a huge loop limit.
      if (count < 1 || count > SMPL_TOUCH_CONTACTS_MAX) {
        L5UtilDebugTrace(L5_TRACE_FAILURE,
                         L"L5ThreadReceiver::OnPacketReceived_ EVT_INPUT_TOUCH failed! Invalid contact count:%u\n",
                         count);
        return true;
      }
      // The first contact has its own fields, so only the others are copied, three words each.
      // Three contacts fill 6 of the 21 words, from offset 0x24 up to 0x3B, and the rest stay
      // zero.
      uint32_t further[3 * (SMPL_TOUCH_CONTACTS_MAX - 1)] = {};
      for (uint32_t i = 0; i < 3 * (count - 1); ++i) further[i] = header.U32Get(SMPL_OFFSET_TOUCH_FURTHER + 4 * i);
      m_pEvents->InputTouch(common, static_cast<int32_t>(count), header.U32Get(SMPL_OFFSET_TOUCH_X),
                            header.U32Get(SMPL_OFFSET_TOUCH_Y), header.U32Get(SMPL_OFFSET_TOUCH_FLAGS), further,
                            static_cast<int32_t>(header.U32Get(SMPL_OFFSET_TOUCH_VALUE)),
                            static_cast<int32_t>(header.U32Get(SMPL_OFFSET_TOUCH_SURFACE_WIDTH)),
                            static_cast<int32_t>(header.U32Get(SMPL_OFFSET_TOUCH_SURFACE_HEIGHT)), 0);
      return true;
    }
    case PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_PEN: {
      float values[5];
      for (size_t i = 0; i < 5; ++i) {
        values[i] = header.FloatGet(SMPL_OFFSET_PEN_FLOATS + 4 * i);
        // One NaN or infinity drops the whole message before the event is raised, so the engine
        // receives finite pen values only.
        if (!std::isfinite(values[i])) {
          L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::OnPacketReceived_ EVT_INPUT_PEN failed! Invalid value\n");
          return true;
        }
      }
      // Each state is a single byte, at 0x24 to 0x27 right behind the five floats, and any value
      // but 0 counts as true.
      const uint8_t* states = header.Bytes + SMPL_OFFSET_PEN_STATES;
      m_pEvents->InputPen(common, states[0] != 0, states[1] != 0, states[2] != 0, states[3] != 0, values[0], values[1],
                          values[2], values[3], values[4],
                          static_cast<int32_t>(header.U32Get(SMPL_OFFSET_PEN_SURFACE_WIDTH)),
                          static_cast<int32_t>(header.U32Get(SMPL_OFFSET_PEN_SURFACE_HEIGHT)));
      return true;
    }
    // Reached when the mask in IsMessageAccepted lets a type through that has no case here. Unlike
    // a type the mask refuses, which Run skips, this ends the connection.
    default:
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::OnPacketReceived_ failed! Unknown header type:%d\n", type);
      return false;
  }
}

// Runs once, as the last step of the thread that calls the engine. For an identified connection
// the timer is stopped before the core reference is given up and the end announced.
void L5ThreadReceiver::Report_(const Session& session) {
  if (!session.identified) {
    m_pEvents->Disconnected(m_pCore);
    return;
  }
  if (m_pDesktop) m_pDesktop->CommonPartGet().ConnectionTimerStop();
  m_pCore->Release();
  Close close = m_Close.load();
  // A stop with noWait replaces the kind but keeps the stored reason, so even a lost connection is
  // then reported as closed on request.
  if (m_NoWait) close.kind = L5_CLOSE_KIND_EXIT_REQUESTED;
  if (m_pDesktop) {
    if (close.kind == L5_CLOSE_KIND_LOST)
      m_pEvents->ConnectionLost(m_pDesktop);
    else
      m_pEvents->ConnectionClosed(m_pDesktop, close.kind, close.reason);
  } else if (close.kind == L5_CLOSE_KIND_LOST) {
    m_pEvents->ConnectionLost(m_pSpeaker);
  } else {
    m_pEvents->ConnectionClosed(m_pSpeaker, close.kind, close.reason);
  }
}

// The loop ends on a failed receive, a viewer error, a failed or repeated identification, or a
// message OnPacketReceived_ rejects. The lines after the loop run in each of these cases.
void L5ThreadReceiver::Run() {
  const std::string connectionText = SEUtilWideToUtf8(m_ConnectionText.c_str());
  L5UtilDebugTrace(L5_TRACE_OPERATION | L5_TRACE_IDENTIFICATION, L">> L5ThreadReceiver::Run %s\n",
                   connectionText.c_str());
  ThreadPrioritySet(15);
  // Keeps the core alive while this thread uses it; Report_ releases the reference for an
  // identified connection.
  m_pCore->AddRef();
  Session session;
  session.connectionName = connectionText;
  for (;;) {
    if (!Receive_(session)) break;
    ++session.packetNumber;
    // Traced before any check, so that refused messages show up in the trace too.
    L5Protocol::PacketTrace(session.header, session.connectionName, m_ClientType, session.packetNumber);
    const uint32_t type = session.header.HeaderTypeGet();
    if (type == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR) {
      const uint32_t reason = session.header.U32Get(SMPL_OFFSET_ERROR_REASON);
      L5UtilDebugTrace(L5_TRACE_MESSAGE | L5_TRACE_IDENTIFICATION,
                       L"   PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR %lld %s Reason:%d\n",
                       static_cast<long long>(session.packetNumber), session.connectionName.c_str(), reason);
      // The viewer ended the session itself, so its reason is translated for the engine and
      // nothing is read after it.
      CloseSet_(L5_CLOSE_KIND_PEER_ERROR, L5Protocol::CloseReasonFromViewerGet(reason));
      break;
    }
    if (type == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION) {
      L5UtilDebugTrace(L5_TRACE_MESSAGE | L5_TRACE_IDENTIFICATION,
                       L"   PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION %lld %s\n",
                       static_cast<long long>(session.packetNumber), session.connectionName.c_str());
      if (!session.identificationPending) {
        L5UtilDebugTrace(
            L5_TRACE_FAILURE,
            L"L5ThreadReceiver::Run failed! Invalid packet - already identified (this should never happen). %s\n",
            session.connectionName.c_str());
        CloseSet_(L5_CLOSE_KIND_LOCAL_ERROR, L5_CLOSE_REASON_PROTOCOL_FAILURE);
        break;
      }
      // Receive_ has let go of the lock, so it is taken again for the work on the transport. A
      // stop may have slipped in between, which is why the handler tests the pointer.
      std::lock_guard guard(m_ReceiveLock);
      if (IdentificationHandle_(session)) continue;
      break;
    }
    if (!IsMessageAccepted(type, m_ClientType)) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! Invalid packet HeaderType:%d %s %s\n", type,
                       session.connectionName.c_str(), L5Protocol::ServiceKindTextGet(m_ClientType));
      // The message is skipped and the connection goes on; Receive_ has already consumed any
      // payload, so the next read starts at a header.
      continue;
    }
    if (!OnPacketReceived_(session.header)) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadReceiver::Run failed! OnPacketReceived %s\n",
                       session.connectionName.c_str());
      CloseSet_(L5_CLOSE_KIND_LOCAL_ERROR, L5_CLOSE_REASON_PROTOCOL_FAILURE);
      break;
    }
  }
  {
    // Waits for a condition report in progress and blocks later ones before the end is announced.
    std::lock_guard guard(m_StateLock);
    m_Stopped = true;
  }
  // Nothing was announced of a connection never identified: its end is
  // reported at once, so that it gives its threads and socket back.
  if (session.identified) m_ReportPauseEnd.Wait(kReportDelayMs);
  Report_(session);
  L5UtilDebugTrace(L5_TRACE_OPERATION | L5_TRACE_IDENTIFICATION, L"<< L5ThreadReceiver::Run thread exiting... %s %s %s\n",
                   session.connectionName.c_str(), SEUtilWideToUtf8(session.displayText.c_str()).c_str(),
                   L5Protocol::ServiceKindTextGet(m_ClientType));
}
