#pragma once
// Viewer key reports to PC scan codes (set 1, extended keys as 0xE0xx).
#include <cstdint>

class ISEInputKeyboardMapping {
 public:
  virtual ~ISEInputKeyboardMapping() = default;
  // 0 means no key; flags bit 0 (in and out) marks an extended key.
  virtual uint32_t ScanCodeGet(uint32_t code, uint32_t value, int32_t connectionType, int32_t osType,
                               uint8_t* flags) = 0;
};
