#pragma once
// Relative mouse reports and the absolute pointer of a viewer -> mouse, drag,
// wheel and click events.
#include <cstdint>

#include "ALInputUtil.h"

class ALAppleInputMouse {
 public:
  // flags: 0x0001 move, 0x0002/0x0004 left down/up, 0x0008/0x0010 right
  // down/up, 0x0020/0x0040 middle down/up, 0x0800 wheel.
  static bool Write(int32_t dx, int32_t dy, int16_t wheel, uint16_t flags);
  // An absolute pointer as clicks; flags 0x0002 press, 0x0004 release. The
  // geometry is the mouse sink's, which keeps an adjusted desktop rectangle.
  static bool WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs,
                                   ALInputGeometry& geometry);
  // Posts the release of every button still held (its viewer left) and
  // forgets the press memory.
  static void ButtonsRelease();

  static constexpr uint16_t kFlagMove = 0x0001;
  static constexpr uint16_t kFlagLeftDown = 0x0002;
  static constexpr uint16_t kFlagLeftUp = 0x0004;
  static constexpr uint16_t kFlagRightDown = 0x0008;
  static constexpr uint16_t kFlagRightUp = 0x0010;
  static constexpr uint16_t kFlagMiddleDown = 0x0020;
  static constexpr uint16_t kFlagMiddleUp = 0x0040;
  static constexpr uint16_t kFlagWheel = 0x0800;

 private:
  struct PressMemory {
    uint32_t timeMs = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool leftDown = false;  // an absolute press not yet released
  };

  static bool m_IsLeftButtonDown;
  static bool m_IsRightButtonDown;
  static bool m_IsMiddleButtonDown;
  static PressMemory m_PressMemory;
};
