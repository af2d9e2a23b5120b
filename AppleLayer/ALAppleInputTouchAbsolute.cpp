/*
 * Turns absolute touch reports into events for a touch state machine. Each report is mapped to
 * desktop points, run through the multi-finger tap and three-finger swipe detectors, and then
 * passed on as a single-touch or two-finger event. A long-press timer adds an event of its own,
 * and the pinch methods turn finger distance into zoom steps. All state is static; reports, Reset
 * and StateGet take the lock in m_Touch.
 */
#include "ALAppleInputTouchAbsolute.h"

#include <cmath>

#include "ALAppleInputUtil.h"
#include "ALInputTouchMath.h"
#include "ALUtilDebugTrace.h"

ALAppleInputTouchBase ALAppleInputTouchAbsolute::m_Touch;
// -1 means that no pinch is under way.
double ALAppleInputTouchAbsolute::m_LastPinchDistance = -1.0;
double ALAppleInputTouchAbsolute::m_AccumulatedPinchDelta = 0;
uint32_t ALAppleInputTouchAbsolute::m_MultiTapDownTimestamp = 0;
ALFstmInputTouchPoint ALAppleInputTouchAbsolute::m_MultiTapStartPoint;
// The number of fingers of the tap being timed, or 0 if there is none.
int32_t ALAppleInputTouchAbsolute::m_MultiTapFingerCount = 0;
bool ALAppleInputTouchAbsolute::m_Is3FingerGestureActive = false;
double ALAppleInputTouchAbsolute::m_3FingerStartX = 0;
double ALAppleInputTouchAbsolute::m_Last3FingerX = 0;

namespace {

constexpr double kMoveTolerance = 45.0;
constexpr uint32_t kMultiTapMaxMs = 300;
constexpr double kMultiTapMaxDistance = 15.0;
constexpr double kSwipeDistance = 60.0;
constexpr double kPinchStep = 5.0;
constexpr double kPinchScale = 0.002;

}  // namespace

bool ALAppleInputTouchAbsolute::TouchInputWrite(uint8_t count, const HidTouchContact* contacts, uint32_t timestampMs,
                                                const ALInputGeometry& geometry, int32_t displayWidth,
                                                int32_t displayHeight) {
  std::lock_guard guard(m_Touch.m_Lock);
  // Works on a copy, so the display size set here does not change the caller's geometry.
  ALInputGeometry g = geometry;
  g.displayWidth = displayWidth;
  g.displayHeight = displayHeight;
  if (!ALInputUtil::CoordinatesValidate(g)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE,
                     L"ALAppleInputTouchAbsolute::TouchInputWrite failed! ALInputUtil::CoordinatesValidate\n");
    return false;
  }
  if (count > 0 && !contacts) return true;

  ALFstmInputTouchEventData data;
  data.IsAbsolute = true;
  data.CountPoints = count;
  for (uint32_t i = 0; i < count && i < AL_FSTM_INPUT_TOUCH_POINTS_MAX; ++i) {
    int32_t X, Y;
    // The casts read the coordinates as 0 to 65535, so no negative value enters the mapping.
    ALInputUtil::MouseCoordinatesMapToDesktop(static_cast<uint16_t>(contacts[i].X),
                                              static_cast<uint16_t>(contacts[i].Y), g, X, Y);
    data.Points[i] = {static_cast<double>(X), static_cast<double>(Y)};
  }

  double ox = 0, oy = 0, nx = 0, ny = 0;
  if (count > 0) {
    // Relative to the monitor's own area: a monitor away from the desktop
    // origin would otherwise normalise every point to the far edge.
    nx = ALInputTouchNormalize(data.Points[0].X - g.source.left, static_cast<double>(g.source.right) - g.source.left);
    ny = ALInputTouchNormalize(data.Points[0].Y - g.source.top, static_cast<double>(g.source.bottom) - g.source.top);
    // The previous position is read before it is overwritten; the difference between the two
    // becomes the movement below.
    ox = m_Touch.m_LastNormalizedX;
    oy = m_Touch.m_LastNormalizedY;
    m_Touch.m_LastNormalizedX = nx;
    m_Touch.m_LastNormalizedY = ny;
  }

  // Both detectors run before the early returns, because they must also see reports with no
  // fingers or more than two to end or reset their gestures.
  MultiTapDetect_(count, contacts, timestampMs, data);
  ThreeFingerDetect_(count, data);
  // Three or more fingers act only through the detectors and never as a pointer movement.
  if (count > 2) return true;

  // Movement is a share of the monitor area scaled to the target rectangle. Going from 0.50 to
  // 0.51 on a target 1920 wide is 19.2 before rounding.
  data.DeltaX = ALInputTouchRound((nx - ox) * (static_cast<double>(g.target.right) - g.target.left));
  data.DeltaY = ALInputTouchRound((ny - oy) * (static_cast<double>(g.target.bottom) - g.target.top));

  if (count == 2) {
    m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_MULTI_TOUCH_DOWN, data);
    return true;
  }
  if (count == 0) return true;

  const HidTouchContact& primary = contacts[0];
  if (!primary.InContact) {
    // The touch ends only when a valid contact has also left range; a finger that merely hovers
    // changes nothing. Setting the flag makes the next contact start a new touch.
    if (primary.Valid && !primary.InRange) {
      m_Touch.m_IsFirstTouchDown = true;
      m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_UP, data);
    }
    return true;
  }
  if (m_Touch.m_IsFirstTouchDown) {
    m_Touch.TouchStart(data.Points[0]);
    m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_DOWN, data);
    return true;
  }
  // Small jitter must not turn a tap or hold into a drag. Until the check is skipped, a contact 45
  // or less from the start is swallowed; the first one beyond that sets the flag, and later moves
  // pass however small they are.
  if (!m_Touch.m_bMoveToleranceCheckSkip &&
      ALInputTouchDistance(data.Points[0], m_Touch.m_TouchStartPoint) <= kMoveTolerance)
    return true;
  m_Touch.m_bMoveToleranceCheckSkip = true;
  m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_DOWN, data);
  return true;
}

// Times a touch of two or three fingers and reports a tap when the finger count drops soon enough
// and near the start. Two fingers down at 1000 and one left at 1200, less than 15 away, give a tap
// with CountPoints 2.
void ALAppleInputTouchAbsolute::MultiTapDetect_(uint32_t count, const HidTouchContact* contacts, uint32_t timestampMs,
                                                const ALFstmInputTouchEventData& data) {
  int32_t fingers = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (contacts[i].InContact) ++fingers;
  if (fingers == 2 || fingers == 3) {
    // Only the first report of the touch sets the start time, point and finger count; later ones
    // must not restart the clock.
    if (m_MultiTapDownTimestamp == 0) {
      m_MultiTapDownTimestamp = timestampMs;
      m_MultiTapStartPoint = data.Points[0];
      m_MultiTapFingerCount = fingers;
    }
    return;
  }
  const int32_t pending = m_MultiTapFingerCount;
  if (pending > 0 && fingers < pending) {
    if (timestampMs - m_MultiTapDownTimestamp <= kMultiTapMaxMs &&
        ALInputTouchDistance(data.Points[0], m_MultiTapStartPoint) < kMultiTapMaxDistance) {
      ALFstmInputTouchEventData tap;
      tap.Points = data.Points;
      // Carries the number of fingers that made the tap, not the smaller number still down.
      tap.CountPoints = pending;
      tap.IsAbsolute = true;
      m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_MULTI_TOUCH_TAP, tap);
    }
    // The candidate is dropped whether or not it counted as a tap, so one touch gives at most one
    // tap here.
    m_MultiTapDownTimestamp = 0;
    m_MultiTapFingerCount = 0;
  } else if (pending > 0 && fingers > pending) {
    m_MultiTapDownTimestamp = 0;
    m_MultiTapFingerCount = 0;
  }
}

// Follows the mean X of three points, so uneven finger movement evens out. The first report only
// sets the start; any other point count ends the gesture.
void ALAppleInputTouchAbsolute::ThreeFingerDetect_(uint32_t count, const ALFstmInputTouchEventData& data) {
  if (count != 3) {
    m_Is3FingerGestureActive = false;
    return;
  }
  const double mean = (data.Points[0].X + data.Points[1].X + data.Points[2].X) / 3.0;
  if (!m_Is3FingerGestureActive) {
    m_Is3FingerGestureActive = true;
    m_3FingerStartX = mean;
    m_Last3FingerX = mean;
    return;
  }
  const double travelled = mean - m_3FingerStartX;
  if (travelled > kSwipeDistance || travelled < -kSwipeDistance) {
    // Rightward is redo (three fingers), leftward undo (two).
    ALFstmInputTouchEventData swipe;
    swipe.Points = data.Points;
    // A swipe reuses the tap event, and the point count tells the directions apart. From a mean of
    // 200, reaching 261 sends 3 and reaching 139 sends 2.
    swipe.CountPoints = travelled > 0 ? 3 : 2;
    swipe.IsAbsolute = true;
    m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_MULTI_TOUCH_TAP, swipe);
    // The start moves to the current mean, so a continuing swipe fires again only after more than
    // another 60.
    m_3FingerStartX = mean;
  }
  m_Last3FingerX = mean;
}

void ALAppleInputTouchAbsolute::OnTimerLongPressTimeout_() {
  ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputTouchAbsolute::OnTimerLongPressTimeout_...\n");
  m_Touch.m_fsmInputTouch.ProcessEvent(AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_LONG_PRESS, ALFstmInputTouchEventData{});
  // A hold becomes a drag with the next contact report.
  m_Touch.m_bMoveToleranceCheckSkip = true;
}

void ALAppleInputTouchAbsolute::LongPressTimerStart() {
  m_Touch.m_timerLongPress.TimerStart(kLongPressMs, OnTimerLongPressTimeout_);
}

void ALAppleInputTouchAbsolute::LongPressTimerCancel() { m_Touch.m_timerLongPress.TimerCancel(); }

// Call it with ending false when a pinch starts: PinchDeltaGet measures against the distance
// stored here.
void ALAppleInputTouchAbsolute::PinchReset(const ALFstmInputTouchEventData& data, bool ending) {
  m_AccumulatedPinchDelta = 0;
  m_LastPinchDistance = ending ? -1.0 : ALInputTouchDistance(data.Points[0], data.Points[1]);
}

// Adds up distance changes and returns 0 until they reach 5, so slow pinches are not lost. From
// 100 to 103 gives 0; on to 106 makes 6, returns 0.012 and starts the sum again.
double ALAppleInputTouchAbsolute::PinchDeltaGet(const ALFstmInputTouchEventData& data) {
  const double distance = ALInputTouchDistance(data.Points[0], data.Points[1]);
  m_AccumulatedPinchDelta = distance - m_LastPinchDistance + m_AccumulatedPinchDelta;
  m_LastPinchDistance = distance;
  if (std::fabs(m_AccumulatedPinchDelta) < kPinchStep) return 0.0;
  const double value = m_AccumulatedPinchDelta * kPinchScale;
  m_AccumulatedPinchDelta = 0;
  return value;
}

void ALAppleInputTouchAbsolute::Reset() {
  std::lock_guard guard(m_Touch.m_Lock);
  ALFstmInputTouchEventData data;
  data.IsAbsolute = true;
  data.CountPoints = 1;
  // No finger position exists at this point, so the cursor location serves as the single point
  // handed to m_Touch.Reset.
  const platform::InputPoint cursor = ALAppleInputUtil::CursorLocationGet();
  data.Points[0] = {cursor.x, cursor.y};
  m_Touch.Reset(data);
  m_LastPinchDistance = -1.0;
  m_AccumulatedPinchDelta = 0;
  m_MultiTapDownTimestamp = 0;
  m_MultiTapStartPoint = {};
  m_MultiTapFingerCount = 0;
  m_Is3FingerGestureActive = false;
  m_3FingerStartX = 0;
  m_Last3FingerX = 0;
}

uint32_t ALAppleInputTouchAbsolute::StateGet() {
  std::lock_guard guard(m_Touch.m_Lock);
  return m_Touch.m_fsmInputTouch.StateGet();
}
