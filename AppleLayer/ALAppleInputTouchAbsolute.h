#pragma once
// Touchscreen front-end: multi-contact reports -> gesture machine events, with
// its own multi-finger tap and three-finger swipe detection.
#include <cstdint>

#include "ALAppleInputTouchBase.h"
#include "ALInputUtil.h"
#include "ItvkitDevice.h"

class ALAppleInputTouchAbsolute {
 public:
  static bool TouchInputWrite(uint8_t count, const HidTouchContact* contacts, uint32_t timestampMs,
                              const ALInputGeometry& geometry, int32_t displayWidth, int32_t displayHeight);
  // Ends a gesture in progress (its viewer left) and returns to the initial state.
  static void Reset();
  static uint32_t StateGet();

  // Called by the gesture machine, with the front-end's lock held.
  static void LongPressTimerStart();
  static void LongPressTimerCancel();
  static void PinchReset(const ALFstmInputTouchEventData& data, bool ending);
  static double PinchDeltaGet(const ALFstmInputTouchEventData& data);

  static constexpr uint32_t kLongPressMs = 800;

 private:
  static void OnTimerLongPressTimeout_();
  static void MultiTapDetect_(uint32_t count, const HidTouchContact* contacts, uint32_t timestampMs,
                              const ALFstmInputTouchEventData& data);
  static void ThreeFingerDetect_(uint32_t count, const ALFstmInputTouchEventData& data);

  static ALAppleInputTouchBase m_Touch;
  static double m_LastPinchDistance;
  static double m_AccumulatedPinchDelta;
  static uint32_t m_MultiTapDownTimestamp;
  static ALFstmInputTouchPoint m_MultiTapStartPoint;
  static int32_t m_MultiTapFingerCount;
  static bool m_Is3FingerGestureActive;
  static double m_3FingerStartX;
  static double m_Last3FingerX;
};
