/*
 * Opens a touch at a point, and on reset ends the running gesture first, then cancels the timer
 * and restores the initial values.
 */
#include "ALAppleInputTouchBase.h"

void ALAppleInputTouchBase::TouchStart(const ALFstmInputTouchPoint& point) {
  m_IsFirstTouchDown = false;
  m_bMoveToleranceCheckSkip = false;
  m_TouchStartPoint = point;
}

void ALAppleInputTouchBase::Reset(const ALFstmInputTouchEventData& data) {
  m_fsmInputTouch.GestureAbort(data);
  m_timerLongPress.TimerCancel();
  m_LastNormalizedX = 0;
  m_LastNormalizedY = 0;
  m_IsFirstTouchDown = true;
  m_bMoveToleranceCheckSkip = true;
  m_TouchStartPoint = {};
}
