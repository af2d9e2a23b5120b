#pragma once
// Turns a viewer's key report into a PC scan code (set 1, extended keys as
// 0xE0xx) for the virtual keyboard.
#include <cstdint>
#include <map>

#include "ISEInputKeyboardMapping.h"

class SEInputKeyboardMapping : public ISEInputKeyboardMapping {
 public:
  SEInputKeyboardMapping();
  ~SEInputKeyboardMapping() override;
  SEInputKeyboardMapping(const SEInputKeyboardMapping&) = delete;
  SEInputKeyboardMapping& operator=(const SEInputKeyboardMapping&) = delete;

  // Returns 0 when the key has no scan code. flags bit 0 (extended) is set for
  // mapped extended keys and read for Windows viewers.
  uint32_t ScanCodeGet(uint32_t code, uint32_t value, int32_t connectionType, int32_t osType,
                       uint8_t* flags) override;

 private:
  struct Entry {
    int32_t VirtualKey = 0;
    int32_t ScanCode = 0;
    bool Extended = false;
  };
  using Map = std::map<uint32_t, Entry>;

  static uint32_t Lookup_(const Map& map, uint32_t code, uint8_t* flags);

  Map m_MapAndroid;
  Map m_MapUsbHid;
};
