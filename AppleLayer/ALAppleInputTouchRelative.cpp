/*
 * Turns reports of one pointer into gesture machine events. Write places a report on the union of
 * the displays, then treats it as release, press or move, in that order of precedence. A press
 * opens a touch, and moves are held back until they pass the tolerance, after which MoveStep_
 * sends cursor-relative steps. Write, Reset and StateGet take the lock of the shared static
 * m_Touch; the timer functions and IsDoubleClick run with it already held.
 */
#include "ALAppleInputTouchRelative.h"

#include <algorithm>
#include <cmath>

#include "ALAppleInputUtil.h"
#include "ALInputTouchMath.h"
#include "ALUtilDebugTrace.h"

ALAppleInputTouchBase ALAppleInputTouchRelative::m_Touch;
uint32_t ALAppleInputTouchRelative::m_LastTapUpTimeMs = 0;
uint32_t ALAppleInputTouchRelative::m_CurrentTapUpTimeMs = 0;

namespace {

constexpr uint16_t kFlagPress = 0x0002;
constexpr uint16_t kFlagRelease = 0x0004;
constexpr uint32_t kDisplaysMax = 10;
constexpr double kMoveTolerance = 0.3;
constexpr double kJump = 0.15;
constexpr uint32_t kDoubleClickBelowMs = 301;

ALFstmInputTouchEventData PointerData(ALFstmInputTouchPoint point) {
  ALFstmInputTouchEventData data;
  data.Points[0] = point;
  data.CountPoints = 1;
  data.IsAbsolute = false;
  return data;
}

ALFstmInputTouchPoint CursorPoint() {
  const platform::InputPoint cursor = ALAppleInputUtil::CursorLocationGet();
  return {cursor.x, cursor.y};
}

}  // namespace

bool ALAppleInputTouchRelative::TargetDisplayBoundsGet_(platform::DisplayRect& bounds) {
  const std::vector<platform::DisplayInfo> displays = platform::ActiveDisplays();
  bool any = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  for (size_t i = 0; i < displays.size() && i < kDisplaysMax; ++i) {
    const platform::DisplayRect& b = displays[i].bounds;
    if (b.width <= 0 || b.height <= 0) continue;
    // The first usable display sets the edges outright; starting from zero would pull the origin
    // into the union. Displays at x 100 to 1100 and 1100 to 1600 give left 100 and width 1500.
    left = any ? std::min(left, b.x) : b.x;
    top = any ? std::min(top, b.y) : b.y;
    right = any ? std::max(right, b.x + b.width) : b.x + b.width;
    bottom = any ? std::max(bottom, b.y + b.height) : b.y + b.height;
    any = true;
  }
  bounds = {left, top, right - left, bottom - top};
  return any;
}

bool ALAppleInputTouchRelative::Write(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) {
  std::lock_guard guard(m_Touch.m_Lock);
  platform::DisplayRect b;
  if (!TargetDisplayBoundsGet_(b)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputTouchRelative::Write TargetDisplayBoundsGet_ failed!\n");
    return false;
  }
  const double nx = ALInputTouchNormalize(x, b.width);
  const double ny = ALInputTouchNormalize(y, b.height);
  const ALFstmInputTouchPoint p{std::clamp(b.x + nx * b.width, b.x, b.x + b.width),
                                std::clamp(b.y + ny * b.height, b.y, b.y + b.height)};

  if (flags & kFlagRelease) {
    // The tap times are updated first, so the release being judged is the
    // second tap of a double click rather than the one before it.
    m_LastTapUpTimeMs = m_CurrentTapUpTimeMs;
    m_CurrentTapUpTimeMs = timestampMs;
    m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_UP, PointerData(p));
    m_Touch.m_IsFirstTouchDown = true;
    return true;
  }
  if (flags & kFlagPress) {
    // Further presses while the touch is down are swallowed: a second DOWN would move the machine
    // from pending to scrolling.
    if (m_Touch.m_IsFirstTouchDown) {
      m_Touch.TouchStart(p);
      m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_DOWN, PointerData(p));
    }
    return true;
  }
  if (!m_Touch.m_bMoveToleranceCheckSkip) {
    if (m_Touch.m_IsFirstTouchDown || ALInputTouchDistance(p, m_Touch.m_TouchStartPoint) <= kMoveTolerance) return true;
    m_Touch.m_bMoveToleranceCheckSkip = true;
  }
  MoveStep_(nx, ny, b);
  return true;
}

void ALAppleInputTouchRelative::MoveStep_(double nx, double ny, const platform::DisplayRect& b) {
  const double jumpX = nx - m_Touch.m_LastNormalizedX;
  const double jumpY = ny - m_Touch.m_LastNormalizedY;
  m_Touch.m_LastNormalizedX = nx;
  m_Touch.m_LastNormalizedY = ny;
  // The last position is already updated, so a jump costs one step: from 0.2 to 0.6 is dropped,
  // and a following 0.61 is again a small step of 0.01. This catches a finger set down far from
  // where the previous one moved.
  if (std::fabs(jumpX) > kJump || std::fabs(jumpY) > kJump) return;
  const int32_t dx = ALInputTouchRound(jumpX * b.width);
  const int32_t dy = ALInputTouchRound(jumpY * b.height);
  if (dx == 0 && dy == 0) return;
  const ALFstmInputTouchPoint cursor = CursorPoint();
  // The report's own position is not the target; the step is added to wherever the cursor is now.
  ALFstmInputTouchEventData data = PointerData({cursor.X + dx, cursor.Y + dy});
  data.DeltaX = dx;
  data.DeltaY = dy;
  m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_MOVE, data);
}

bool ALAppleInputTouchRelative::IsDoubleClick() {
  // Unsigned subtraction stays right when the timestamp wraps. Releases at 1000 and 1300 count as
  // a double click, 1000 and 1301 do not.
  const bool doubleClick = m_CurrentTapUpTimeMs - m_LastTapUpTimeMs < kDoubleClickBelowMs;
  ALUtilDebugTrace(AL_TRACE_FAILURE, doubleClick ? L"IsDoubleClick=TRUE\n" : L"IsDoubleClick=FALSE\n");
  return doubleClick;
}

void ALAppleInputTouchRelative::OnTimerLongPressTimeout_() {
  // No report is at hand when the timer expires, so the cursor supplies the point.
  m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_LONG_PRESS, PointerData(CursorPoint()));
}

void ALAppleInputTouchRelative::LongPressTimerStart() {
  m_Touch.m_timerLongPress.TimerStart(kLongPressMs, OnTimerLongPressTimeout_);
}

void ALAppleInputTouchRelative::LongPressTimerCancel() { m_Touch.m_timerLongPress.TimerCancel(); }

void ALAppleInputTouchRelative::Reset() {
  std::lock_guard guard(m_Touch.m_Lock);
  m_Touch.Reset(PointerData(CursorPoint()));
  m_LastTapUpTimeMs = 0;
  m_CurrentTapUpTimeMs = 0;
}

uint32_t ALAppleInputTouchRelative::StateGet() {
  std::lock_guard guard(m_Touch.m_Lock);
  return m_Touch.m_fsmInputTouch.StateGet();
}
