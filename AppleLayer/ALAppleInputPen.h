#pragma once
// Pen reports -> tablet proximity and tablet-point mouse events.
#include <cstdint>

#include "ALInputUtil.h"

class ALAppleInputPen {
 public:
  static bool Write(bool inContact, bool barrelButton, bool eraser, bool inRange, int32_t displayWidth,
                    int32_t displayHeight, float x, float y, float pressure, float tilt1, float tilt2,
                    ALInputGeometry geometry);
  // Lifts a pen still in contact and takes it out of proximity (its viewer left).
  static void Release();

 private:
  static bool m_wasInRange;    // the proximity state last posted
  static bool m_wasInContact;  // whether the previous report was in contact
  static bool m_wasEraser;
  static int32_t m_LastX;
  static int32_t m_LastY;
};
