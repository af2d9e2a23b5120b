#pragma once
// Records shared by every layer.
#include <array>
#include <cstdint>

// Right and bottom are exclusive.
struct _RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const _RECT&) const = default;
};

// A 16-byte device GUID, bytes in text order.
using PLGuid = std::array<uint8_t, 16>;
