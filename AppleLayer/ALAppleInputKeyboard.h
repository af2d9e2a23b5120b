#pragma once
// PC scan codes with key flags -> key events of the desktop.
#include <bitset>
#include <cstdint>

class ALAppleInputKeyboard {
 public:
  // flags: 0x01 extended key, 0x02 key up (absent: key down).
  static void HardwareInputSend(int32_t scanCode, uint32_t flags);
  static void UndoEventPost();  // Command+Z
  static void RedoEventPost();  // Command+Shift+Z
  // Posts the release of every key still held (its viewer left).
  static void KeysRelease();
  // Forgets the held keys and the Caps Lock state without posting anything.
  static void StateReset();

  static constexpr uint32_t kFlagExtended = 0x01;
  static constexpr uint32_t kFlagKeyUp = 0x02;

 private:
  static void KeyPost_(uint16_t keyCode, bool keyDown);
  static void ShortcutPost_(uint64_t flags);

  // The Caps Lock state this layer last set.
  static bool m_KeyboardHardwareCapsLockActive;
  static std::bitset<128> m_KeysHeld;
};
