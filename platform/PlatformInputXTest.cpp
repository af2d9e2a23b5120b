/*
 * Replays input events on an X server through the XTest extension. Each public method takes m_Lock
 * and connects on first use through Connect_; without a connection it reports nothing or does
 * nothing. Post chooses a helper by event type and flushes once after it, so the helpers expect
 * the lock held and m_Display open. Scroll remainders and the flags for one-time trace messages
 * carry over from one event to the next.
 */
#include "PlatformInputXTest.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "PLTrace.h"
#include "X11ConnectionLoss.h"

namespace platform {
namespace {

// X servers number keys as the Linux input layer does, plus 8.
constexpr uint32_t kEvdevToX = 8;

// Adding kEvdevToX to evdev gives the X keycode: key code 0x00 has evdev 30 and so X keycode 38.
struct KeyPosition {
  uint16_t keyCode;
  uint16_t evdev;
};

// Key codes of the input layer -> Linux input key numbers at the same position
// of a PC keyboard. Command sits where the Super keys are, Option where Alt is.
constexpr KeyPosition kKeyPositions[] = {
    {0x00, 30},  {0x01, 31},  {0x02, 32},  {0x03, 33},  {0x04, 35},  {0x05, 34},  {0x06, 44},  {0x07, 45},  {0x08, 46},
    {0x09, 47},  {0x0A, 86},  {0x0B, 48},  {0x0C, 16},  {0x0D, 17},  {0x0E, 18},  {0x0F, 19},  {0x10, 21},  {0x11, 20},
    {0x12, 2},   {0x13, 3},   {0x14, 4},   {0x15, 5},   {0x16, 7},   {0x17, 6},   {0x18, 13},  {0x19, 10},  {0x1A, 8},
    {0x1B, 12},  {0x1C, 9},   {0x1D, 11},  {0x1E, 27},  {0x1F, 24},  {0x20, 22},  {0x21, 26},  {0x22, 23},  {0x23, 25},
    {0x24, 28},  {0x25, 38},  {0x26, 36},  {0x27, 40},  {0x28, 37},  {0x29, 39},  {0x2A, 43},  {0x2B, 51},  {0x2C, 53},
    {0x2D, 49},  {0x2E, 50},  {0x2F, 52},  {0x30, 15},  {0x31, 57},  {0x32, 41},  {0x33, 14},  {0x35, 1},   {0x36, 126},
    {0x37, 125}, {0x38, 42},  {0x39, 58},  {0x3A, 56},  {0x3B, 29},  {0x3C, 54},  {0x3D, 100}, {0x3E, 97},  {0x40, 187},
    {0x41, 83},  {0x43, 55},  {0x45, 78},  {0x47, 69},  {0x48, 115}, {0x49, 114}, {0x4A, 113}, {0x4B, 98},  {0x4C, 96},
    {0x4E, 74},  {0x4F, 188}, {0x50, 189}, {0x51, 117}, {0x52, 82},  {0x53, 79},  {0x54, 80},  {0x55, 81},  {0x56, 75},
    {0x57, 76},  {0x58, 77},  {0x59, 71},  {0x5A, 190}, {0x5B, 72},  {0x5C, 73},  {0x5D, 124}, {0x5E, 89},  {0x5F, 95},
    {0x60, 63},  {0x61, 64},  {0x62, 65},  {0x63, 61},  {0x64, 66},  {0x65, 67},  {0x67, 87},  {0x69, 183}, {0x6A, 186},
    {0x6B, 184}, {0x6D, 68},  {0x6E, 127}, {0x6F, 88},  {0x71, 185}, {0x72, 110}, {0x73, 102}, {0x74, 104}, {0x75, 111},
    {0x76, 62},  {0x77, 107}, {0x78, 60},  {0x79, 109}, {0x7A, 59},  {0x7B, 105}, {0x7C, 106}, {0x7D, 108}, {0x7E, 103},
};

// Equals 0x39 in the table above, which leads to evdev 58 and X keycode 66.
constexpr uint16_t kKeyCodeCapsLock = 57;

constexpr uint32_t kXButtonLeft = 1;
constexpr uint32_t kXButtonMiddle = 2;
constexpr uint32_t kXButtonRight = 3;
// A wheel step in X is a press and release of one of these buttons.
constexpr uint32_t kXWheelUp = 4;
constexpr uint32_t kXWheelDown = 5;
constexpr uint32_t kXWheelLeft = 6;
constexpr uint32_t kXWheelRight = 7;

// A cast would not do: InputMouseButton has Right as 1 and Center as 2, while X has the middle
// button as 2 and the right one as 3.
uint32_t XButtonOf(InputMouseButton button) {
  switch (button) {
    case InputMouseButton::Right:
      return kXButtonRight;
    case InputMouseButton::Center:
      return kXButtonMiddle;
    default:
      return kXButtonLeft;
  }
}

int RootCoordinate(double value) {
  // X coordinates are 16-bit on the wire.
  return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

bool IsMouseDown(InputEventType type) {
  return type == InputEventType::LeftMouseDown || type == InputEventType::RightMouseDown ||
         type == InputEventType::OtherMouseDown;
}

bool IsMouseUp(InputEventType type) {
  return type == InputEventType::LeftMouseUp || type == InputEventType::RightMouseUp ||
         type == InputEventType::OtherMouseUp;
}

// Integer gives 0 for a missing subtype, so ordinary mouse events do not match.
bool IsPenPoint(const InputEvent& event) {
  return event.Integer(InputField::MouseSubtype) == INPUT_MOUSE_SUBTYPE_TABLET_POINT;
}

// Modifier flags of a keyboard event -> X keycodes to hold around the key.
// Shortcuts made with the Command flag use Control, as X applications expect.
uint32_t ModifierKeysGet(uint64_t flags, uint32_t (&keys)[3]) {
  // Command and Control share one entry, so at most three keys are written and Control is not
  // pressed twice. Command with Shift gives 37 and 50.
  uint32_t count = 0;
  if (flags & (INPUT_FLAG_COMMAND | INPUT_FLAG_CONTROL)) keys[count++] = 29 + kEvdevToX;
  if (flags & INPUT_FLAG_SHIFT) keys[count++] = 42 + kEvdevToX;
  if (flags & INPUT_FLAG_ALTERNATE) keys[count++] = 56 + kEvdevToX;
  return count;
}

// X keycode at the position of a key code of the input layer; 0 when none.
uint32_t InputKeyCodeToX(uint16_t keyCode) {
  for (const KeyPosition& position : kKeyPositions)
    if (position.keyCode == keyCode) return position.evdev + kEvdevToX;
  // 0 can stand for "none" because X keycodes start at 8.
  return 0;
}

}  // namespace

XTestInputInjector::~XTestInputInjector() {
  // After a lost connection the display is left alone, since closing it would talk to the server
  // again.
  if (m_Display && !X11ServerLost()) XCloseDisplay(m_Display);
}

// The caller holds m_Lock. m_Display is set only after XTest has been found, so a failed attempt
// leaves it null and the next call tries again.
bool XTestInputInjector::Connect_() {
  // Another thread may have seen the loss on this connection.
  if (X11ServerLost()) return false;
  if (m_Display) return true;
  Display* display = X11DisplayOpen(nullptr);
  if (!display) return false;
  int eventBase, errorBase, major, minor;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(display);
    return false;
  }
  // Xkb calls such as XkbGetState need this handshake first. The version variables carry the
  // library's version in and the server's out.
  int opcode, xkbEvent, xkbError, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor);
  m_Display = display;
  return true;
}

bool XTestInputInjector::Available() {
  std::lock_guard guard(m_Lock);
  return Connect_();
}

std::optional<InputPoint> XTestInputInjector::CursorLocation() {
  std::lock_guard guard(m_Lock);
  if (!Connect_()) return std::nullopt;
  Window root, child;
  int rootX, rootY, windowX, windowY;
  unsigned int mask;
  // Returns false when the pointer is on a different screen from this root window.
  if (!XQueryPointer(m_Display, DefaultRootWindow(m_Display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
    return std::nullopt;
  return InputPoint{static_cast<double>(rootX), static_cast<double>(rootY)};
}

void XTestInputInjector::CursorWarp(InputPoint point) {
  std::lock_guard guard(m_Lock);
  if (!Connect_()) return;
  // With no source window the move is unconditional, and the root as destination makes the
  // coordinates absolute.
  XWarpPointer(m_Display, None, DefaultRootWindow(m_Display), 0, 0, 0, 0, RootCoordinate(point.x),
               RootCoordinate(point.y));
  // Xlib buffers requests, so without a flush the move could sit in the client.
  XFlush(m_Display);
}

// The source state makes no difference, as both kinds read the core keyboard. Returns 0 when the
// state cannot be read.
uint64_t XTestInputInjector::FlagsState(InputSourceState) {
  std::lock_guard guard(m_Lock);
  if (!Connect_()) return 0;
  XkbStateRec state{};
  if (XkbGetState(m_Display, XkbUseCoreKbd, &state) != Success) return 0;
  uint64_t flags = 0;
  // Caps Lock is reported only when locked. The others use the effective modifiers, which include
  // held, latched and locked ones.
  if (state.locked_mods & LockMask) flags |= INPUT_FLAG_ALPHA_SHIFT;
  if (state.mods & ShiftMask) flags |= INPUT_FLAG_SHIFT;
  if (state.mods & ControlMask) flags |= INPUT_FLAG_CONTROL;
  if (state.mods & Mod1Mask) flags |= INPUT_FLAG_ALTERNATE;
  if (state.mods & Mod4Mask) flags |= INPUT_FLAG_COMMAND;
  return flags;
}

void XTestInputInjector::Post(InputTap, const InputEvent& event) {
  std::lock_guard guard(m_Lock);
  if (!Connect_()) return;
  switch (event.type) {
    case InputEventType::KeyDown:
    case InputEventType::KeyUp:
      KeyEvent_(event);
      break;
    case InputEventType::FlagsChanged:
      CapsLockEvent_(event);
      break;
    case InputEventType::ScrollWheel:
      ScrollEvent_(event);
      break;
    case InputEventType::TabletProximity:
      TraceOnce_(m_TracedProximity, L"XTestInputInjector: pen proximity is not carried by XTest\n");
      break;
    case InputEventType::Gesture:
      TraceOnce_(m_TracedGesture, L"XTestInputInjector: zoom gestures are not carried by XTest\n");
      break;
    // These two inject nothing; pen positions reach X only through mouse events.
    case InputEventType::Null:
    case InputEventType::TabletPointer:
      break;
    // What remains are button, move and drag events.
    default:
      MouseEvent_(event);
      break;
  }
  XFlush(m_Display);
}

void XTestInputInjector::PointerMove_(InputPoint point) {
  // Screen -1 means the one the pointer is on. The last argument is a delay, and CurrentTime is 0,
  // so the event goes out at once.
  XTestFakeMotionEvent(m_Display, -1, RootCoordinate(point.x), RootCoordinate(point.y), CurrentTime);
}

void XTestInputInjector::Button_(uint32_t button, bool press) {
  XTestFakeButtonEvent(m_Display, button, press ? True : False, CurrentTime);
}

void XTestInputInjector::Key_(uint32_t keycode, bool press) {
  XTestFakeKeyEvent(m_Display, keycode, press ? True : False, CurrentTime);
}

void XTestInputInjector::MouseEvent_(const InputEvent& event) {
  if (IsPenPoint(event))
    TraceOnce_(m_TracedPen, L"XTestInputInjector: pen pressure and tilt are not carried by XTest; pointer only\n");
  // The pointer moves first so that the button acts at the event's location.
  PointerMove_(event.location);
  const uint32_t button = XButtonOf(event.button);
  if (IsMouseDown(event.type)) {
    // X clients count clicks by timing: earlier clicks of a multi-click come first.
    const int64_t clicks = event.Integer(InputField::MouseClickState);
    // With a click state of 2, one full click goes out here and then the press that the up event
    // will end. States 0 and 1 skip the loop.
    for (int64_t i = 1; i < clicks; ++i) {
      Button_(button, true);
      Button_(button, false);
    }
    Button_(button, true);
  } else if (IsMouseUp(event.type)) {
    Button_(button, false);
  }
}

void XTestInputInjector::KeyEvent_(const InputEvent& event) {
  const bool press = event.type == InputEventType::KeyDown;
  // Text takes precedence: the key code and flags of such an event are not used.
  if (event.textLength > 0) {
    TextKey_(event, press);
    return;
  }
  const uint32_t keycode = InputKeyCodeToX(event.keyCode);
  if (keycode == 0) {
    TraceOnce_(m_TracedKey, L"XTestInputInjector: a key code without an X key was dropped\n");
    return;
  }
  uint32_t modifiers[3];
  // Worked out anew for the up event, so down and up must carry the same flags or a modifier stays
  // held.
  const uint32_t count = ModifierKeysGet(event.flags, modifiers);
  if (press) {
    for (uint32_t i = 0; i < count; ++i) Key_(modifiers[i], true);
    Key_(keycode, true);
  } else {
    Key_(keycode, false);
    // Releases in the reverse of the press order. Counting from count down to 1 keeps the unsigned
    // index from wrapping below zero.
    for (uint32_t i = count; i > 0; --i) Key_(modifiers[i - 1], false);
  }
}

void XTestInputInjector::TextKey_(const InputEvent& event, bool press) {
  uint32_t codePoint = event.text[0];
  // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if (event.textLength == 2 && codePoint >= 0xD800 && codePoint < 0xDC00)
    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (event.text[1] - 0xDC00);
  // Latin-1 characters are their own keysyms; others add the Unicode marker, so U+20AC becomes
  // 0x010020AC.
  const KeySym keysym = codePoint < 0x100 ? codePoint : 0x01000000 | codePoint;
  // Searches the current keymap and gives 0 when no key produces the character.
  const KeyCode keycode = XKeysymToKeycode(m_Display, keysym);
  if (keycode == 0) {
    TraceOnce_(m_TracedKey, L"XTestInputInjector: a character without an X key was dropped\n");
    return;
  }
  // Shift is needed when the key's unshifted symbol is a different one: on a US layout "A" is
  // found on the key whose first symbol is "a".
  const bool shifted = XkbKeycodeToKeysym(m_Display, keycode, 0, 0) != keysym;
  const uint32_t shift = 42 + kEvdevToX;
  if (press) {
    if (shifted) Key_(shift, true);
    Key_(keycode, true);
  } else {
    Key_(keycode, false);
    if (shifted) Key_(shift, false);
  }
}

// The event states the wanted lock state and not a key press, so the key is tapped only when the
// server's state differs. Other modifier changes are ignored here, since KeyEvent_ presses
// modifiers from the flags of each key.
void XTestInputInjector::CapsLockEvent_(const InputEvent& event) {
  if (event.keyCode != kKeyCodeCapsLock) return;
  XkbStateRec state{};
  if (XkbGetState(m_Display, XkbUseCoreKbd, &state) != Success) return;
  const bool locked = (state.locked_mods & LockMask) != 0;
  const bool wanted = (event.flags & INPUT_FLAG_ALPHA_SHIFT) != 0;
  if (locked == wanted) return;
  const uint32_t keycode = InputKeyCodeToX(kKeyCodeCapsLock);
  Key_(keycode, true);
  Key_(keycode, false);
}

void XTestInputInjector::ScrollEvent_(const InputEvent& event) {
  PointerMove_(event.location);
  // Discards leftover pixels so that they do not add to the scroll that starts here.
  if (event.Integer(InputField::ScrollPhase) == 1) {
    m_ScrollRemainderVertical = 0;
    m_ScrollRemainderHorizontal = 0;
  }
  int32_t vertical = event.wheel1;
  int32_t horizontal = event.wheel2;
  if (event.scrollUnit == InputScrollUnit::Pixel) {
    // Pixels gather until they fill a wheel step. Were a step 10 pixels, 25 would give 2 steps and
    // keep 5, and another 5 would complete a third. Division truncates toward zero, so -25 gives
    // -2 and keeps -5. Line amounts skip this and count as steps directly.
    m_ScrollRemainderVertical += vertical;
    m_ScrollRemainderHorizontal += horizontal;
    vertical = m_ScrollRemainderVertical / kPixelsPerWheelStep;
    horizontal = m_ScrollRemainderHorizontal / kPixelsPerWheelStep;
    m_ScrollRemainderVertical -= vertical * kPixelsPerWheelStep;
    m_ScrollRemainderHorizontal -= horizontal * kPixelsPerWheelStep;
  }
  // Positive amounts scroll up and left.
  WheelSteps_(vertical, kXWheelUp, kXWheelDown);
  WheelSteps_(horizontal, kXWheelLeft, kXWheelRight);
}

// For 0 steps the loop does not run, so the button picked for that case does not matter.
void XTestInputInjector::WheelSteps_(int32_t steps, uint32_t buttonPositive, uint32_t buttonNegative) {
  const uint32_t button = steps > 0 ? buttonPositive : buttonNegative;
  for (int32_t i = std::abs(steps); i > 0; --i) {
    Button_(button, true);
    Button_(button, false);
  }
}

// Each flag silences its message after the first time, so a stream of events does not flood the
// trace. KeyEvent_ and TextKey_ share m_TracedKey, so only the first of their two messages
// appears.
void XTestInputInjector::TraceOnce_(bool& traced, const wchar_t* text) {
  if (traced) return;
  traced = true;
  OutputDebugStringW(text);
}

}  // namespace platform
