#include "ALAppleInputKeyboard.h"

#include "ALUtilDebugTrace.h"
#include "PlatformInputEvent.h"

using platform::InputSourceState;
using platform::InputTap;

bool ALAppleInputKeyboard::m_KeyboardHardwareCapsLockActive = false;
std::bitset<128> ALAppleInputKeyboard::m_KeysHeld;

namespace {

constexpr int16_t kNoKey = -1;
constexpr uint16_t kKeyCodeCapsLock = 57;
constexpr uint16_t kKeyCodeZ = 6;
constexpr int32_t kScanCodeCapsLock = 58;

// Set-1 scan codes without the extended flag, indexed by scan code.
// clang-format off
constexpr int16_t kScanCodeKeys[] = {
    kNoKey,                                                 // 0
    53,  18,  19,  20,  21,  23,  22,  26,  28,  25,        // 1-10: Esc, 1-9
    29,  27,  24,  51,  48,  12,  13,  14,  15,  17,        // 11-20: 0 - = Bksp Tab Q W E R T
    16,  32,  34,  31,  35,  33,  30,  36,  59,  0,         // 21-30: Y U I O P [ ] Enter Ctrl A
    1,   2,   3,   5,   4,   38,  40,  37,  41,  39,        // 31-40: S D F G H J K L ; '
    50,  56,  42,  6,   7,   8,   9,   11,  45,  46,        // 41-50: ` LShift \ Z X C V B N M
    43,  47,  44,  60,  67,  58,  49,  57,                  // 51-58: , . / RShift KP* Alt Space Caps
    122, 120, 99,  118, 96,  97,  98,  100, 101, 109,       // 59-68: F1-F10
    71,  107,                                               // 69-70: Num Lock (keypad Clear), Scroll Lock (F14)
    89,  91,  92,  78,  86,  87,  88,  69,  83,  84,  85,   // 71-81: KP 7 8 9 - 4 5 6 + 1 2 3
    82,  65,                                                // 82-83: KP 0 .
    kNoKey, kNoKey,                                         // 84-85
    10,                                                     // 86: the ISO key left of Z
    103, 111,                                               // 87-88: F11, F12
};
// clang-format on

struct ExtendedKey {
  uint8_t scanCode;
  uint16_t keyCode;
};

// Keys with the extended flag or an E0 prefix, by the scan code's low byte.
constexpr ExtendedKey kExtendedKeys[] = {
    {28, 76},   // keypad Enter
    {29, 62},   // right Control
    {32, 74},   // Mute
    {42, 56},   // fake Shift
    {46, 73},   // Volume Down
    {48, 72},   // Volume Up
    {53, 75},   // keypad /
    {55, 105},  // Print Screen (F13)
    {56, 61},   // right Alt
    {70, 113},  // Break (F15)
    {71, 115},  // Home
    {72, 126},  // Up
    {73, 116},  // Page Up
    {75, 123},  // Left
    {77, 124},  // Right
    {79, 119},  // End
    {80, 125},  // Down
    {81, 121},  // Page Down
    {82, 114},  // Insert (Help)
    {83, 117},  // Delete
    {91, 55},   // left Windows (Command)
    {92, 54},   // right Windows (right Command)
    {93, 110},  // Menu
};

int16_t KeyCodeGet(int32_t scanCode, uint32_t flags) {
  const uint32_t low = static_cast<uint32_t>(scanCode) & 0xFF;
  const bool extended = (flags & ALAppleInputKeyboard::kFlagExtended) || (scanCode & 0xFF00) == 0xE000;
  if (extended) {
    for (const ExtendedKey& key : kExtendedKeys)
      if (key.scanCode == low) return static_cast<int16_t>(key.keyCode);
    return kNoKey;
  }
  // Any higher byte other than E0 is no key of the set.
  if (static_cast<uint32_t>(scanCode) > 0xFF || low >= std::size(kScanCodeKeys)) return kNoKey;
  return kScanCodeKeys[low];
}

}  // namespace

void ALAppleInputKeyboard::HardwareInputSend(int32_t scanCode, uint32_t flags) {
  const bool keyDown = (flags & kFlagKeyUp) == 0;
  if ((scanCode & 0xFF) == kScanCodeCapsLock) {
    if (!keyDown) return;
    m_KeyboardHardwareCapsLockActive = !m_KeyboardHardwareCapsLockActive;
    auto source = platform::InputEventSourceCreate(InputSourceState::HidSystem);
    if (!source) return;
    auto event = platform::InputEventCreateKeyboard(&*source, kKeyCodeCapsLock, m_KeyboardHardwareCapsLockActive);
    if (!event) return;
    event->type = platform::InputEventType::FlagsChanged;
    uint64_t state =
        platform::InputEventSourceFlagsState(InputSourceState::HidSystem) & ~platform::INPUT_FLAG_ALPHA_SHIFT;
    if (m_KeyboardHardwareCapsLockActive) state |= platform::INPUT_FLAG_ALPHA_SHIFT;
    event->flags = state;
    platform::InputEventPost(InputTap::Hid, *event);
    return;
  }
  const int16_t keyCode = KeyCodeGet(scanCode, flags);
  if (keyCode == kNoKey) {
    ALUtilDebugTrace(AL_TRACE_FAILURE,
                     L"ALAppleInputKeyboard::HardwareInputSend failed! Unmapped ScanCode:0x%X Flags:0x%X\n",
                     static_cast<uint32_t>(scanCode), flags);
    return;
  }
  KeyPost_(static_cast<uint16_t>(keyCode), keyDown);
}

void ALAppleInputKeyboard::KeyPost_(uint16_t keyCode, bool keyDown) {
  auto source = platform::InputEventSourceCreate(InputSourceState::HidSystem);
  if (!source) return;
  auto event = platform::InputEventCreateKeyboard(&*source, keyCode, keyDown);
  if (!event) return;
  platform::InputEventPost(InputTap::Hid, *event);
  m_KeysHeld.set(keyCode, keyDown);
}

void ALAppleInputKeyboard::ShortcutPost_(uint64_t flags) {
  auto source = platform::InputEventSourceCreate(InputSourceState::HidSystem);
  if (!source) return;
  auto down = platform::InputEventCreateKeyboard(&*source, kKeyCodeZ, true);
  auto up = platform::InputEventCreateKeyboard(&*source, kKeyCodeZ, false);
  if (!down || !up) return;
  down->flags = flags;
  up->flags = flags;
  platform::InputEventPost(InputTap::Hid, *down);
  platform::InputEventPost(InputTap::Hid, *up);
}

void ALAppleInputKeyboard::UndoEventPost() { ShortcutPost_(platform::INPUT_FLAG_COMMAND); }

void ALAppleInputKeyboard::RedoEventPost() { ShortcutPost_(platform::INPUT_FLAG_COMMAND | platform::INPUT_FLAG_SHIFT); }

void ALAppleInputKeyboard::KeysRelease() {
  for (uint16_t keyCode = 0; keyCode < m_KeysHeld.size(); ++keyCode)
    if (m_KeysHeld.test(keyCode)) KeyPost_(keyCode, false);
  m_KeysHeld.reset();
}

void ALAppleInputKeyboard::StateReset() {
  m_KeyboardHardwareCapsLockActive = false;
  m_KeysHeld.reset();
}
