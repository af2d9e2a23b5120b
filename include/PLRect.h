#pragma once
#include <cstdint>

// Rectangle in pixels; right and bottom are exclusive.
struct _RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

inline bool operator==(const _RECT& a, const _RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
