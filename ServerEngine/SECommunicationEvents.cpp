/*
 * Carries reports from the viewer connections to the main event handler as queued commands. A
 * report is reduced to a command code, a service pointer, two integers and, where those are not
 * enough, a heap-allocated record; Submit_ hands them to CommandSubmit. SubmitOwned_ settles who
 * frees such a record. A refused command is traced, and the reports on unidentified connections
 * and on identification also return the refusal to their caller. Service pointers cross as void*,
 * so whoever runs a command must cast back to the very pointer type it was queued with.
 */
#include "SECommunicationEvents.h"

#include <algorithm>
#include <memory>

#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEThreadMainEventHandler.h"
#include "SEUtil.h"

namespace {

// Takes the place of closeKind when ConnectionLost reuses the disconnect command, which is how a
// lost connection can be told from a closed one.
constexpr int32_t kCloseKindLost = 2;
// Sent as the first integer of the protocol-error command, which has no service to point at.
constexpr int32_t kProtocolErrorCode = 11;
// A touch message carries at most eight contacts: the first and seven more.
constexpr int32_t kTouchContactsMax = 8;

// Returns by value: in the trace calls the temporary string lives until the whole call has
// returned, so its c_str() stays valid there. A pointer kept beyond that statement would dangle.
std::string IdentificationOf(ItsviewServerCommServiceIdentifiedBase* service) {
  return SEUtilWideToUtf8(service->CommonGet()->DeviceIdentificationGet().c_str());
}

}  // namespace

SECommunicationEvents::SECommunicationEvents(SEThreadMainEventHandler* handler)
    : m_pThreadMainEventHandler(handler) {}

// The other methods reach the main loop through this call. No report uses the last two arguments
// of CommandSubmit, so they are filled in here once.
bool SECommunicationEvents::Submit_(int32_t code, void* service, int32_t first, int32_t second, void* payload) {
  return m_pThreadMainEventHandler->CommandSubmit(code, service, first, second, payload, 0, std::wstring());
}

template <typename Payload>
bool SECommunicationEvents::SubmitOwned_(int32_t code, void* service, int32_t first, Payload* payload) {
  // Owning the payload before submitting means a refusal frees it on return. Release comes only
  // after acceptance: released earlier, a refused record would leak; not released at all, the
  // queued command would hold a deleted record.
  std::unique_ptr<Payload> owned(payload);
  if (!Submit_(code, service, first, 0, owned.get())) return false;
  owned.release();  // the command owns it now
  return true;
}

bool SECommunicationEvents::ConnectedUnidentified(ItsviewServerCommServiceUnidentified* service) {
  if (Submit_(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, service)) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE,
                   L"SECommunicationEvents::ConnectedUnidentified m_ThreadMainEventHandler.CommandSubmit failed!\n");
  // False tells the caller that no command was queued, so the main loop will not learn of this
  // connection from this call.
  return false;
}

bool SECommunicationEvents::Disconnected(ItsviewServerCommServiceUnidentified* service) {
  if (Submit_(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED, service)) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE,
                   L"SECommunicationEvents::Disconnected m_ThreadMainEventHandler.CommandSubmit failed!\n");
  return false;
}

void SECommunicationEvents::ProtocolError() {
  if (!Submit_(SE_MAIN_EVT_COMM_PROTOCOL_ERROR, nullptr, kProtocolErrorCode))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::ProtocolError m_ThreadMainEventHandler.CommandSubmit failed!\n");
}

// Both commands must be accepted, and && keeps their order: if the first is refused, the service
// is not submitted. If only the second is refused, the result is false although the first command
// stays queued.
template <typename Service>
bool SECommunicationEvents::Identified_(int32_t code, Service* service) {
  // Code 0 plugs the display adapter, if needed, right ahead of the service.
  if (Submit_(SE_MAIN_CMD_API_INITIALIZE, nullptr) && Submit_(code, service)) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE,
                   L"SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed! %s\n",
                   IdentificationOf(service).c_str());
  return false;
}

// The overload picks the command code that belongs to its pointer type, so the code alone tells
// the receiver which cast undoes the void*.
bool SECommunicationEvents::ConnectionIdentified(ItsviewServerCommServiceDesktop* service) {
  return Identified_(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY, service);
}

bool SECommunicationEvents::ConnectionIdentified(ItsviewServerCommServiceSpeaker* service) {
  return Identified_(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER, service);
}

// The close kind and the reason fill the two integer slots, so no record has to be allocated.
// Callers get no result; a refusal is only traced.
void SECommunicationEvents::ConnectionClosed(ItsviewServerCommServiceDesktop* service, int32_t closeKind,
                                             int32_t reason) {
  if (!Submit_(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, service, closeKind, reason))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::ConnectionClosed m_ThreadMainEventHandler.CommandSubmit failed! %s\n",
                     IdentificationOf(service).c_str());
}

void SECommunicationEvents::ConnectionClosed(ItsviewServerCommServiceSpeaker* service, int32_t closeKind,
                                             int32_t reason) {
  if (!Submit_(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER, service, closeKind, reason))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::ConnectionClosed m_ThreadMainEventHandler.CommandSubmit failed! %s\n",
                     IdentificationOf(service).c_str());
}

// Shares its command code with ConnectionClosed, so both ways of ending arrive on one path and
// differ in the close kind. The reason is always 0 here.
void SECommunicationEvents::ConnectionLost(ItsviewServerCommServiceDesktop* service) {
  if (!Submit_(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, service, kCloseKindLost, 0))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::ConnectionLost m_ThreadMainEventHandler.CommandSubmit failed! %s\n",
                     IdentificationOf(service).c_str());
}

void SECommunicationEvents::ConnectionLost(ItsviewServerCommServiceSpeaker* service) {
  if (!Submit_(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER, service, kCloseKindLost, 0))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::ConnectionLost m_ThreadMainEventHandler.CommandSubmit failed! %s\n",
                     IdentificationOf(service).c_str());
}

// Queued as the common part of the service, not as the display or speaker pointer the disconnect
// commands carry; the two must not be cast alike.
void SECommunicationEvents::ConnectionConditionChange(ItsviewServerCommServiceIdentifiedCommon* common,
                                                      int32_t condition) {
  if (!Submit_(SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE, common, condition))
    SEUtilDebugTrace(
        SE_TRACE_FAILURE,
        L"SECommunicationEvents::ConnectionConditionChange m_ThreadMainEventHandler.CommandSubmit failed!\n");
}

void SECommunicationEvents::DisplayStreamPaused(ItsviewServerCommServiceDesktop* service) {
  if (!Submit_(SE_MAIN_EVT_DISPLAY_STREAM_PAUSED, service))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::DisplayStreamPaused m_ThreadMainEventHandler.CommandSubmit failed!\n");
}

void SECommunicationEvents::DisplayStreamResumed(ItsviewServerCommServiceDesktop* service) {
  if (!Submit_(SE_MAIN_EVT_DISPLAY_STREAM_RESUMED, service))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SECommunicationEvents::DisplayStreamResumed m_ThreadMainEventHandler.CommandSubmit failed!\n");
}

void SECommunicationEvents::DisplayRotationChanged(ItsviewServerCommServiceDesktop* service) {
  if (!Submit_(SE_MAIN_CMD_SEND_ROTATION, service))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SECommunicationEvents::DisplayRotationChanged failed! %s\n",
                     IdentificationOf(service).c_str());
}

void SECommunicationEvents::InputMouse(ItsviewServerCommServiceIdentifiedCommon* common, int32_t dx, int32_t dy,
                                       int32_t wheel, int32_t flags, int32_t extra) {
  // The braces fill the record by position. All five values are int32_t, so the compiler would not
  // notice if two of them or two fields changed places.
  if (!SubmitOwned_(SE_MAIN_CMD_SEND_INPUT_MOUSE, common, 0, new SEInputDataMouse{dx, dy, wheel, flags, extra}))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SECommunicationEvents::InputMouse failed!\n");
}

void SECommunicationEvents::InputKeyboardHardware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code,
                                                  int32_t value, int32_t flags) {
  if (!SubmitOwned_(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, common, 0, new SEInputDataKeyboard{code, value, flags}))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SECommunicationEvents::InputKeyboardHardware failed!\n");
}

void SECommunicationEvents::InputKeyboardSoftware(ItsviewServerCommServiceIdentifiedCommon* common, int32_t code,
                                                  bool isUnicode) {
  // One code is all there is to send, so it travels in the first integer; the command itself says
  // whether it is a Unicode character or a scan code.
  const int32_t command =
      isUnicode ? SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE : SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE;
  if (!Submit_(command, common, code))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SECommunicationEvents::InputKeyboardSoftware failed!\n");
}

// Copies the contacts into a record before returning, so furtherContacts need only be valid during
// the call. The first contact comes as separate arguments and is inserted whatever count says.
void SECommunicationEvents::InputTouch(ItsviewServerCommServiceIdentifiedCommon* common, int32_t count, uint32_t x,
                                       uint32_t y, uint32_t flags, const uint32_t* furtherContacts,
                                       int32_t timestamp, int32_t clientWidth, int32_t clientHeight,
                                       uint8_t touchFlag) {
  auto* touch = new SEInputDataTouch();
  touch->Initialize(count, static_cast<uint32_t>(timestamp), clientWidth, clientHeight);
  touch->Insert(x, y, flags);
  // Bounds the reads from furtherContacts. A count of 3 gives 2 further contacts; 12 gives min(12,
  // 8) - 1 = 7; 0 gives -1, so the loop does not run. Initialize above still receives the count as
  // reported.
  const int32_t further = std::min(count, kTouchContactsMax) - 1;
  for (int32_t index = 0; furtherContacts && index < further; ++index) {
    // Each contact is three consecutive values, x, y and flags: index 1 reads elements 3 to 5, and
    // seven contacts need 21 elements.
    const uint32_t* contact = furtherContacts + 3 * index;
    touch->Insert(contact[0], contact[1], contact[2]);
  }
  if (!SubmitOwned_(SE_MAIN_CMD_SEND_INPUT_TOUCH, common, touchFlag, touch))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SECommunicationEvents::InputTouch failed!\n");
}

void SECommunicationEvents::InputPen(ItsviewServerCommServiceIdentifiedCommon* common, bool inContact, bool eraser,
                                     bool barrelButton, bool inRange, float x, float y, float tilt1, float tilt2,
                                     float pressure, int32_t clientWidth, int32_t clientHeight) {
  // Filled by position: the four bytes are contact, eraser, barrel button, range. The flags are
  // stored as 0 or 1, and SEDeviceApiController::PenInputSend turns them back with != 0.
  auto* pen = new SEInputDataPen{clientWidth, clientHeight, x, y, tilt1, tilt2, pressure,
                                 static_cast<uint8_t>(inContact), static_cast<uint8_t>(eraser),
                                 static_cast<uint8_t>(barrelButton), static_cast<uint8_t>(inRange)};
  if (!SubmitOwned_(SE_MAIN_CMD_SEND_INPUT_PEN, common, 0, pen))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SECommunicationEvents::InputPen failed!\n");
}
