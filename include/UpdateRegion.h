#pragma once
// One changed area of a captured frame as the display layer hands it over.
#include <cstdint>

#include "PLRect.h"

struct UpdateRegion {
  int32_t SourceX;
  int32_t SourceY;
  _RECT Rect;
};
