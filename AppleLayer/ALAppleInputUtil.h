#pragma once
// Posting helpers shared by the keyboard, mouse, pen and touch injection.
// Coordinates are global desktop coordinates.
#include <atomic>
#include <cstdint>

#include "PlatformInputEvent.h"

class ALAppleInputUtil {
 public:
  // The current cursor position; the origin when it cannot be read.
  static platform::InputPoint CursorLocationGet();
  static void MoveEventPost(int32_t dx, int32_t dy, double x, double y);
  static void LeftDownEventPost(int64_t clicks, double x, double y);
  static void LeftUpEventPost(int64_t clicks, double x, double y);
  static void ClickEventPost(int64_t clicks, double x, double y);
  static void RightClickEventPost(double x, double y);
  // phase: 1 began, 2 changed, 4 ended.
  static void ScrollEventPost(int32_t dx, int32_t dy, uint32_t phase, double x, double y);
  static void DragEventPost(double x, double y);
  static void DragEndEventPost(double x, double y);
  static void ZoomEventPost(uint16_t phase, double value);
  static void ProximityEventPost(bool entering, bool eraser, double x, double y);
  static bool PencilEventPost(platform::InputEventType type, bool inContact, bool barrel, bool eraser, double x,
                              double y, double pressure, double tiltX, double tiltY, float rawX, float rawY);

 private:
  // clickState 0 leaves the click state unset.
  static void LeftButtonEventPost_(platform::InputEventType type, int64_t clickState, double x, double y);
  static void ClickPairPost_(platform::InputEventType down, platform::InputEventType up,
                             platform::InputMouseButton button, int64_t clicks, double x, double y);

  // Held by a drag of either touch front-end.
  static std::atomic<bool> m_IsLeftMouseDown;
};
