#pragma once
// Rectangle in pixels shared by every layer: right and bottom are exclusive.
#include <cstdint>

struct _RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
