/*
 * Turns events of the server engine into calls on the host's callbacks, the connectors and the key
 * poster. CallbacksSet stores the function pointers, and the event methods load them when an event
 * comes. Connection texts are converted from wide strings to UTF-8 on the way. Soft keys take
 * another path: KeyChoose turns the code into a key code or a text, and the process-wide poster
 * types it. Several events are only traced or have no effect here.
 */
#include "SIServerEvents.h"

#include <string>
#include <unordered_map>

#include "ISIConnectors.h"
#include "ISIKeyEventPoster.h"
#include "SISettings.h"
#include "PLUtf.h"
#include "SEUtil.h"

namespace {

constexpr uint32_t kSoftKeyCharacter = 4;
constexpr uint32_t kSoftKeyScanCode = 8;
// 25000 microseconds are 25 ms between key down and key up, and the platform poster spends them on
// the thread that delivers the event.
constexpr uint32_t kSoftKeyPauseMicroseconds = 25000;

// PC scan code (set 1) -> Mac virtual key: editing keys, letters, keypad and F1 to F12.
const std::unordered_map<int32_t, uint16_t>& ScanCodeMap() {
  // Built once on first use and then only read; for example scan code 28 gives key 36, the same
  // key that character 13 gives in KeyChoose.
  static const std::unordered_map<int32_t, uint16_t> map = {
      {14, 51},  {28, 36},  {1, 53},   {15, 48},  {57, 49},  {30, 0},   {48, 11},  {46, 8},   {32, 2},
      {18, 14},  {33, 3},   {34, 5},   {35, 4},   {23, 34},  {36, 38},  {37, 40},  {38, 37},  {50, 46},
      {49, 45},  {24, 31},  {25, 35},  {16, 12},  {19, 15},  {31, 1},   {20, 17},  {22, 32},  {47, 9},
      {17, 13},  {45, 7},   {21, 16},  {44, 6},   {82, 82},  {79, 83},  {80, 84},  {81, 85},  {75, 86},
      {76, 87},  {77, 88},  {71, 89},  {72, 91},  {73, 92},  {55, 67},  {78, 69},  {74, 78},  {83, 65},
      {53, 75},  {59, 122}, {60, 120}, {61, 99},  {62, 118}, {63, 96},  {64, 97},  {65, 98},  {66, 100},
      {67, 101}, {68, 109}, {87, 103}, {88, 111},
  };
  return map;
}

// UTF-16 form of a typed character; a lone surrogate cannot be typed and
// becomes U+FFFD, a value beyond U+10FFFF gives no text.
std::u16string CharacterText(int32_t code) {
  if (code < 0 || code > 0x10FFFF) return u"";
  return PLUtilWideToUtf16(std::wstring(1, static_cast<wchar_t>(code)));
}

// Gives either a key code or a text. The character flag wins when both flags are set, and with
// neither the outputs keep their reset values, 0 and empty.
void KeyChoose(int32_t code, uint32_t flags, uint16_t& keyCode, std::u16string& text) {
  keyCode = 0;
  text.clear();
  if (flags & kSoftKeyCharacter) {
    switch (code) {
      case 8: keyCode = 51; return;   // delete
      case 9: keyCode = 48; return;   // tab
      case 10:
      case 13: keyCode = 36; return;  // return
      case 27: keyCode = 53; return;  // escape
      // The key code stays 0 and the text carries the character: 65 gives "A".
      default: text = CharacterText(code); return;
    }
  }
  if (flags & kSoftKeyScanCode) {
    const auto& map = ScanCodeMap();
    auto found = map.find(code);
    // A code that the table lacks is passed on as it is, cut to 16 bits: 200 stays 200, and 65541
    // becomes 5.
    keyCode = found != map.end() ? found->second : static_cast<uint16_t>(code & 0xFFFF);
  }
}

}  // namespace

SIServerEvents& SIServerEventsGet() {
  static SIServerEvents events;
  return events;
}

void SIServerEvents::CallbacksSet(void* context, uint64_t reserved1, OnEvtClientConnectedCallback connected,
                                  OnEvtClientDisconnectedCallback disconnected,
                                  OnEvtClientDisplayRotationCallback rotation, OnEvtClientGuiBubbleCallback bubble,
                                  uint64_t reserved2) {
  // Callbacks may be null: connection events then trace a failure and return, while rotation and
  // bubble events just skip the call.
  m_pContext = context;
  m_Reserved1 = reserved1;
  m_pfnConnected = connected;
  m_pfnDisconnected = disconnected;
  m_pfnRotation = rotation;
  m_pfnGuiBubble = bubble;
  m_Reserved2 = reserved2;
}

void SIServerEvents::OnEvtServerStopped() {}

bool SIServerEvents::OnConnectorsEnable(bool resumed) {
  ISIConnectors* connectors = SIConnectorsGet();
  if (!connectors) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIServerEvents::OnConnectorsEnable failed! ConnectorL4NetTcpGet_\n");
    return false;
  }
  int32_t bubble = 0;
  const bool enabled = connectors->OnConnectorsEnable(resumed, m_pCommunicationEvents.load(), bubble);
  // The bubble code is looked at apart from the result, so the user is told before either value is
  // returned.
  if (bubble != 0) OnEvtGuiBubble(bubble);
  return enabled;
}

void SIServerEvents::OnConnectorsDisable(bool suspended) {
  if (ISIConnectors* connectors = SIConnectorsGet()) connectors->OnConnectorsDisable(suspended);
}

void SIServerEvents::OnEvtConnectionEstablished(const wchar_t* id, const wchar_t* description) {
  // Loaded once, so the null test and the call use the same pointer even if CallbacksSet runs in
  // between.
  OnEvtClientConnectedCallback connected = m_pfnConnected.load();
  if (!connected) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIServerEvents::OnEvtConnectionEstablished failed! NULL callback function\n");
    return;
  }
  // These locals own the UTF-8 text, so the pointers given to the callback hold only until it
  // returns.
  const std::string idText = SEUtilWideToUtf8(id);
  const std::string descriptionText = SEUtilWideToUtf8(description);
  connected(idText.c_str(), descriptionText.c_str());
}

void SIServerEvents::OnEvtConnectionDropped(const wchar_t* id, const wchar_t* description, int32_t,
                                            int32_t reason) {
  OnEvtClientDisconnectedCallback disconnected = m_pfnDisconnected.load();
  if (!disconnected) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIServerEvents::OnEvtConnectionDropped failed! NULL callback function\n");
    return;
  }
  const std::string idText = SEUtilWideToUtf8(id);
  const std::string descriptionText = SEUtilWideToUtf8(description);
  // Of the two numbers only the last, reason, reaches the callback.
  disconnected(idText.c_str(), descriptionText.c_str(), reason);
}

void SIServerEvents::OnEvtConnectionProtocolNative(const wchar_t* id, const wchar_t* description,
                                                   int32_t condition) {
  // Other conditions are ignored. The arguments are converted because %s takes narrow text here,
  // while %S in the other traces takes wide text.
  if (condition == TSVIEW_CONNECTION_CONDITION_CONGESTION)
    SIUtilDebugTrace(SI_TRACE_ALWAYS,
                     L"SIServerEvents::OnEvtConnectionProtocolNative TSVIEW_CONNECTION_CONDITION_CONGESTION %s  %s\n",
                     SEUtilWideToUtf8(id).c_str(), SEUtilWideToUtf8(description).c_str());
}

void SIServerEvents::OnEvtReserved() {}

void SIServerEvents::OnEvtDisplayCoordinatesUpdated(int32_t, const SEClientInfo*) {}

void SIServerEvents::OnEvtDeviceDisplayVisibility(const wchar_t* id, const wchar_t* description, bool visible,
                                                  int32_t, bool) {
  // A null string is traced as empty text.
  SIUtilDebugTrace(SI_TRACE_ALWAYS, L"SIServerEvents::OnEvtDeviceDisplayVisibility %S  %S  Visible: %d\n",
                   id ? id : L"", description ? description : L"", visible ? 1 : 0);
}

void SIServerEvents::OnEvtDeviceDisplayRotation(int32_t, uint64_t, int32_t rotation) {
  SIUtilDebugTrace(SI_TRACE_ALWAYS, L"SIServerEvents::OnEvtDeviceDisplayRotation Rotation: %d\n", rotation);
  // The callback has no parameters, so the new rotation is only in the trace.
  if (OnEvtClientDisplayRotationCallback callback = m_pfnRotation.load()) callback();
}

void SIServerEvents::OnEvtDeviceKeyboardSoftKey(int32_t code, uint32_t flags) {
  uint16_t keyCode = 0;
  std::u16string text;
  KeyChoose(code, flags, keyCode, text);
  if (SIKeyEventPosterGet()->KeyPress(keyCode, text, kSoftKeyPauseMicroseconds) == SIKeyPressResult::SourceFailed)
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"IServerEvents::OnEvtDeviceKeyboardSoftKey failed! CGEventSourceCreate\n");
}

bool SIServerEvents::OnEvtVerificationInputKeyboard(int32_t osType, int32_t connectionType, bool encrypted) {
  // One of the three conditions is enough to accept the keyboard. An osType of 2 with
  // connectionType 0 and no encryption is refused, and the host gets a bubble code.
  if (osType == 1 || connectionType != 0 || encrypted) return true;
  SIUtilDebugTrace(
      SI_TRACE_FAILURE,
      L"SIConnectionListener::OnEvtVerificationInputKeyboard failed! CommProtocol:%d OS:%d Encryption:%d\n", 0, osType,
      SISettings::Layer4EncryptionSslIsEnabled() ? 1 : 0);
  // Calls the callback directly, so OnEvtGuiBubble's trace line does not appear for this code.
  if (OnEvtClientGuiBubbleCallback callback = m_pfnGuiBubble.load())
    callback(SE_GUI_BUBBLE_KEYBOARD_NEEDS_ENCRYPTION);
  return false;
}

void SIServerEvents::OnEvtGuiBubble(int32_t code) {
  SIUtilDebugTrace(SI_TRACE_ALWAYS, L"SIServerEvents::OnEvtGuiBubble Bubble: %d\n", code);
  if (OnEvtClientGuiBubbleCallback callback = m_pfnGuiBubble.load()) callback(code);
}

void SIServerEvents::OnEvtConnectionCount(int32_t, bool, uint32_t) {}

void SIServerEvents::OnEvtDisplayAdapterFailed() {}

// Held-back events are traced with their count and reach no callback.
void SIServerEvents::OnEvtGuiBubbleHeldBack(const wchar_t* id, int32_t code, uint32_t count) {
  SIUtilDebugTrace(SI_TRACE_ALWAYS, L"SIServerEvents::OnEvtGuiBubbleHeldBack Bubble: %d Count: %u %S\n", code, count,
                   id ? id : L"");
}

void SIServerEvents::OnEvtDeviceDisplayRotationHeldBack(const wchar_t* id, uint32_t count) {
  SIUtilDebugTrace(SI_TRACE_ALWAYS, L"SIServerEvents::OnEvtDeviceDisplayRotationHeldBack Count: %u %S\n", count,
                   id ? id : L"");
}
