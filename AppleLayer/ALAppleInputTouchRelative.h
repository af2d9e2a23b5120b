#pragma once
// Touchpad-like front-end: single-pointer reports placed on the union of the
// active displays -> gesture machine events with cursor-relative movement.
#include <cstdint>

#include "ALAppleInputTouchBase.h"
#include "PlatformDisplayList.h"

class ALAppleInputTouchRelative {
 public:
  // flags: 0x0002 press, 0x0004 release; neither: move.
  static bool Write(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs);
  // Ends a gesture in progress (its viewer left) and returns to the initial state.
  static void Reset();
  static uint32_t StateGet();

  // Called by the gesture machine, with the front-end's lock held.
  static bool IsDoubleClick();
  static void LongPressTimerStart();
  static void LongPressTimerCancel();

  static constexpr uint32_t kLongPressMs = 800;

 private:
  static void OnTimerLongPressTimeout_();
  static bool TargetDisplayBoundsGet_(platform::DisplayRect& bounds);
  static void MoveStep_(double nx, double ny, const platform::DisplayRect& bounds);

  static ALAppleInputTouchBase m_Touch;
  static uint32_t m_LastTapUpTimeMs;
  static uint32_t m_CurrentTapUpTimeMs;
};
