#pragma once
// Checks a viewer's input geometry and maps viewer points onto the desktop,
// honouring the rotation of the viewer's screen.
#include <cstdint>

#include "PLRect.h"

struct ALInputGeometry {
  _RECT source{};        // desktop area that receives the input
  _RECT target{};        // area of the viewer's scaled space that the input covers
  _RECT desktop{};       // the whole desktop; only traced
  int32_t rotation = 0;  // degrees: 0, 90, 180, 270
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  int32_t clientWidth = 0;  // the viewer's input space
  int32_t clientHeight = 0;
};

class ALInputUtil {
 public:
  // An empty desktop rectangle is replaced in place by one of the display size.
  static bool CoordinatesValidate(ALInputGeometry& geometry);
  static void MouseCoordinatesMapToDesktop(int32_t x, int32_t y, const ALInputGeometry& geometry, int32_t& X,
                                           int32_t& Y);
};
