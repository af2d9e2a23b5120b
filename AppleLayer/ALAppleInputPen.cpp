/*
 * Turns pen reports into proximity and pencil events at mapped desktop positions. Each report is
 * checked, mapped and scaled, then compared with the state of the previous one to decide whether
 * the pen enters, presses, drags, lifts or leaves. That state is static and is updated at the end
 * of each accepted report. Release uses it to lift the pen when no further report will come.
 */
#include "ALAppleInputPen.h"

#include <algorithm>
#include <cmath>

#include "ALAppleInputUtil.h"
#include "ALUtilDebugTrace.h"

using platform::InputEventType;

bool ALAppleInputPen::m_wasInRange = false;
bool ALAppleInputPen::m_wasInContact = false;
bool ALAppleInputPen::m_wasEraser = false;
int32_t ALAppleInputPen::m_LastX = 0;
int32_t ALAppleInputPen::m_LastY = 0;

namespace {

// Float-to-integer conversion is only defined inside the target range.
int32_t TruncateClamped(float value) {
  return static_cast<int32_t>(std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0));
}

}  // namespace

bool ALAppleInputPen::Write(bool inContact, bool barrelButton, bool eraser, bool inRange, int32_t displayWidth,
                            int32_t displayHeight, float x, float y, float pressure, float tilt1, float tilt2,
                            ALInputGeometry geometry) {
  // The geometry is a by-value copy, so setting the display size here does not reach the caller.
  geometry.displayWidth = displayWidth;
  geometry.displayHeight = displayHeight;
  if (!ALInputUtil::CoordinatesValidate(geometry)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputPen::Write failed! ALInputUtil::CoordinatesValidate\n");
    return false;
  }
  // NaN would slip through the clamps below and reach the integer conversion, so such reports are
  // dropped before any state changes.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(pressure) || !std::isfinite(tilt1) ||
      !std::isfinite(tilt2)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputPen::Write failed! Invalid value\n");
    return false;
  }
  int32_t X, Y;
  ALInputUtil::MouseCoordinatesMapToDesktop(TruncateClamped(x), TruncateClamped(y), geometry, X, Y);
  const double p = pressure < 0 ? 0.0 : std::min(static_cast<double>(pressure), 1.0);
  // Tilt is scaled from 90 to 1, so 45 gives 0.5 and anything beyond 90 stays at 1.
  const double tiltX = std::clamp(tilt1 / 90.0, -1.0, 1.0);
  const double tiltY = std::clamp(tilt2 / 90.0, -1.0, 1.0);

  // The previous contact counts too, so a pen that lifts and leaves in one report still gets its
  // LeftMouseUp. Proximity then ends with the next report that is out of range.
  const bool proximity = inRange || inContact || m_wasInContact;
  // A new contact posts proximity again even if the pen was already in range, so the event before
  // each press carries the current eraser state.
  if (proximity != m_wasInRange || (inContact && !m_wasInContact)) {
    ALAppleInputUtil::ProximityEventPost(proximity, eraser, X, Y);
    m_wasInRange = proximity;
  }
  // Out of range nothing needs posting, which is no failure.
  bool result = true;
  if (proximity) {
    InputEventType type = InputEventType::MouseMoved;
    if (inContact)
      type = m_wasInContact ? InputEventType::LeftMouseDragged : InputEventType::LeftMouseDown;
    else if (m_wasInContact)
      type = InputEventType::LeftMouseUp;
    result = ALAppleInputUtil::PencilEventPost(type, inContact, barrelButton, eraser, X, Y, p, tiltX, tiltY,
                                               static_cast<float>(TruncateClamped(x)),
                                               static_cast<float>(TruncateClamped(y)));
  }
  // Stored even if posting failed, because the next report is judged against what the pen did, not
  // against what was delivered.
  m_wasInContact = inContact;
  m_wasEraser = eraser;
  m_LastX = X;
  m_LastY = Y;
  return result;
}

void ALAppleInputPen::Release() {
  // The lift goes out before the proximity exit, at the last mapped position, as in a normal pen
  // sequence. With nothing held, neither event is posted.
  if (m_wasInContact)
    ALAppleInputUtil::PencilEventPost(InputEventType::LeftMouseUp, false, false, m_wasEraser, m_LastX, m_LastY, 0.0,
                                      0.0, 0.0, 0.0f, 0.0f);
  if (m_wasInRange) ALAppleInputUtil::ProximityEventPost(false, m_wasEraser, m_LastX, m_LastY);
  m_wasInContact = false;
  m_wasInRange = false;
  m_wasEraser = false;
}
