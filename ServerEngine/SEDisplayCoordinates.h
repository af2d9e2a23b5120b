#pragma once
// Where one of the Mac's displays lies and how it maps to its pixels, as the
// console's display-change report hands it to the engine.
#include <cstdint>

#include "PLTypes.h"

// The placement a virtual monitor keeps for input mapping.
struct SEDisplayCoordinates {
  _RECT m_RectDesktop;  // the display on the desktop
  _RECT m_RectImage;    // the part of its pixel mode that shows that area
  _RECT m_RectTotal;    // the union of all active displays
  int32_t m_Rotation = 0;  // degrees
};

// Heap record carried by SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE; the loop frees it.
struct SEDisplayCoordinatesRecord {
  uint64_t m_Reserved = 0;
  int32_t m_DisplayId = 0;
  bool m_Flag = false;
  SEDisplayCoordinates m_Coordinates;
};
