#pragma once
// What both touch front-ends keep: the gesture machine, its long-press timer,
// the touch in progress, and the lock that serialises reports with the
// long-press expiry.
#include <mutex>

#include "ALFstmInputTouch.h"
#include "PLATimerOneShot.h"

class ALAppleInputTouchBase {
 public:
  ALAppleInputTouchBase() = default;
  ALAppleInputTouchBase(const ALAppleInputTouchBase&) = delete;
  ALAppleInputTouchBase& operator=(const ALAppleInputTouchBase&) = delete;

  // A new touch begins at the point.
  void TouchStart(const ALFstmInputTouchPoint& point);
  // Ends a gesture in progress and returns to the initial state; lock held.
  void Reset(const ALFstmInputTouchEventData& data);

  std::mutex m_Lock;
  ALFstmInputTouch m_fsmInputTouch;
  PLATimerOneShot m_timerLongPress{m_Lock};
  double m_LastNormalizedX = 0;
  double m_LastNormalizedY = 0;
  bool m_IsFirstTouchDown = true;         // the next contact starts a touch
  bool m_bMoveToleranceCheckSkip = true;  // movement no longer needs to pass the tolerance
  ALFstmInputTouchPoint m_TouchStartPoint;
};
