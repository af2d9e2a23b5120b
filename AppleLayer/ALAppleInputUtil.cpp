/*
 * Builds input events and posts them at the Hid tap for the other input classes. Each posting
 * method creates an event, fills in its fields and posts it; when creation fails nothing is
 * posted, and PencilEventPost alone tells its caller. The drag methods share m_IsLeftMouseDown:
 * DragEventPost presses or drags depending on it, DragEndEventPost releases, and ClickEventPost
 * ends a held drag before its own press.
 */
#include "ALAppleInputUtil.h"

#include "ALUtilDebugTrace.h"

using platform::InputEvent;
using platform::InputEventType;
using platform::InputMouseButton;
using platform::InputPoint;
using platform::InputTap;
namespace InputField = platform::InputField;

// Set by DragEventPost alone; a press through LeftDownEventPost is not recorded here.
std::atomic<bool> ALAppleInputUtil::m_IsLeftMouseDown{false};

InputPoint ALAppleInputUtil::CursorLocationGet() {
  const std::optional<InputEvent> event = platform::InputEventCreate(nullptr);
  return event ? event->location : InputPoint{};
}

void ALAppleInputUtil::MoveEventPost(int32_t dx, int32_t dy, double x, double y) {
  // The cursor is moved even when the event cannot be created; the deltas are written for
  // receivers that read relative motion instead of the position.
  platform::InputCursorWarp({x, y});
  if (auto event =
          platform::InputEventCreateMouse(nullptr, InputEventType::MouseMoved, {x, y}, InputMouseButton::Left)) {
    event->flags = 0;
    event->IntegerSet(InputField::MouseDeltaX, dx);
    event->IntegerSet(InputField::MouseDeltaY, dy);
    platform::InputEventPost(InputTap::Hid, *event);
  }
}

void ALAppleInputUtil::LeftButtonEventPost_(InputEventType type, int64_t clickState, double x, double y) {
  if (auto event = platform::InputEventCreateMouse(nullptr, type, {x, y}, InputMouseButton::Left)) {
    event->flags = 0;
    if (clickState > 0) event->IntegerSet(InputField::MouseClickState, clickState);
    platform::InputEventPost(InputTap::Hid, *event);
  }
}

void ALAppleInputUtil::LeftDownEventPost(int64_t clicks, double x, double y) {
  // A single click leaves the click state as created; 2 or more is written, so a double click
  // carries 2.
  LeftButtonEventPost_(InputEventType::LeftMouseDown, clicks > 1 ? clicks : 0, x, y);
}

void ALAppleInputUtil::LeftUpEventPost(int64_t clicks, double x, double y) {
  LeftButtonEventPost_(InputEventType::LeftMouseUp, clicks > 1 ? clicks : 0, x, y);
}

void ALAppleInputUtil::ClickPairPost_(InputEventType down, InputEventType up, InputMouseButton button, int64_t clicks,
                                      double x, double y) {
  // One event serves as both press and release, so the two share place and click state, and a
  // failed creation cannot leave a press without its release.
  auto event = platform::InputEventCreateMouse(nullptr, down, {x, y}, button);
  if (!event) return;
  event->IntegerSet(InputField::MouseClickState, clicks);
  platform::InputEventPost(InputTap::Hid, *event);
  event->type = up;
  platform::InputEventPost(InputTap::Hid, *event);
}

void ALAppleInputUtil::ClickEventPost(int64_t clicks, double x, double y) {
  // A drag of the other front-end may hold the button: release it first, so
  // that it is never pressed twice; that drag presses again when it goes on.
  DragEndEventPost(x, y);
  ClickPairPost_(InputEventType::LeftMouseDown, InputEventType::LeftMouseUp, InputMouseButton::Left, clicks, x, y);
}

void ALAppleInputUtil::RightClickEventPost(double x, double y) {
  ClickPairPost_(InputEventType::RightMouseDown, InputEventType::RightMouseUp, InputMouseButton::Right, 1, x, y);
}

void ALAppleInputUtil::ScrollEventPost(int32_t dx, int32_t dy, uint32_t phase, double x, double y) {
  platform::InputCursorWarp({x, y});
  // The vertical step goes first, as the first wheel, which reverses the order of the parameters.
  auto event = platform::InputEventCreateScrollWheel(nullptr, platform::InputScrollUnit::Pixel, 2, dy, dx);
  if (!event) return;
  event->location = {x, y};
  // The lowest set bit wins: 1 and 3 give 1, 6 gives 2, 4 gives 4, and 0 or 8 gives 0.
  const int64_t field = (phase & 1) ? 1 : (phase & 2) ? 2 : (phase & 4);
  event->IntegerSet(InputField::ScrollPhase, field);
  platform::InputEventPost(InputTap::Hid, *event);
}

void ALAppleInputUtil::DragEventPost(double x, double y) {
  platform::InputCursorWarp({x, y});
  // The first call of a drag presses the button and later ones drag it: (10, 10) then (12, 10)
  // posts a LeftMouseDown followed by a LeftMouseDragged.
  if (m_IsLeftMouseDown) {
    LeftButtonEventPost_(InputEventType::LeftMouseDragged, 1, x, y);
    return;
  }
  LeftButtonEventPost_(InputEventType::LeftMouseDown, 1, x, y);
  m_IsLeftMouseDown = true;
}

void ALAppleInputUtil::DragEndEventPost(double x, double y) {
  // A release without a held press is skipped, so ClickEventPost can call this without knowing
  // whether a drag is on.
  if (!m_IsLeftMouseDown) return;
  LeftButtonEventPost_(InputEventType::LeftMouseUp, 1, x, y);
  m_IsLeftMouseDown = false;
}

void ALAppleInputUtil::ZoomEventPost(uint16_t phase, double value) {
  auto event = platform::InputEventCreate(nullptr);
  if (!event) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputUtil::ZoomEventPost CGEventCreate failed!");
    return;
  }
  event->type = InputEventType::Gesture;
  event->IntegerSet(InputField::GestureType, platform::INPUT_GESTURE_TYPE_ZOOM);
  // The phase is written as it comes, without the bit selection of ScrollEventPost.
  event->IntegerSet(InputField::GesturePhase, phase);
  event->DoubleSet(InputField::GestureMagnification, value);
  platform::InputEventPost(InputTap::Hid, *event);
}

void ALAppleInputUtil::ProximityEventPost(bool entering, bool eraser, double x, double y) {
  auto event = platform::InputEventCreate(nullptr);
  if (!event) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputUtil::ProximityEventPost CGEventCreate failed! eventProximity\n");
    return;
  }
  event->type = InputEventType::TabletProximity;
  event->location = {x, y};
  event->IntegerSet(InputField::ProximityVendorId, 0x1234);
  event->IntegerSet(InputField::ProximityTabletId, 1);
  event->IntegerSet(InputField::ProximityPointerId, 1);
  // PencilEventPost writes the same ids, 2 for the eraser and 1 otherwise, so that its points can
  // be matched to the tool announced here; change both together.
  event->IntegerSet(InputField::ProximityDeviceId, eraser ? 2 : 1);
  event->IntegerSet(InputField::ProximitySystemTabletId, 1);
  event->IntegerSet(InputField::ProximityVendorPointerType, eraser ? 0xA02 : 0x802);
  event->IntegerSet(InputField::ProximityPointerType, eraser ? 3 : 1);
  event->IntegerSet(InputField::ProximityCapabilityMask, 0x5C7);
  event->IntegerSet(InputField::ProximityEnter, entering ? 1 : 0);
  platform::InputEventPost(InputTap::Hid, *event);
}

bool ALAppleInputUtil::PencilEventPost(InputEventType type, bool inContact, bool barrel, bool eraser, double x,
                                       double y, double pressure, double tiltX, double tiltY, float rawX, float rawY) {
  auto event = platform::InputEventCreateMouse(nullptr, type, {x, y}, InputMouseButton::Left);
  if (!event) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputUtil::PencilEventPost CGEventCreateMouseEvent failed!\n");
    return false;
  }
  event->IntegerSet(InputField::MouseSubtype, platform::INPUT_MOUSE_SUBTYPE_TABLET_POINT);
  event->DoubleSet(InputField::TabletPressure, pressure);
  event->DoubleSet(InputField::MousePressure, pressure);
  event->DoubleSet(InputField::TabletTiltX, tiltX);
  event->DoubleSet(InputField::TabletTiltY, tiltY);
  // The raw position loses its fraction, 10.9 becoming 10, while x and y went into the event's
  // location.
  event->IntegerSet(InputField::TabletPointX, static_cast<int64_t>(rawX));
  event->IntegerSet(InputField::TabletPointY, static_cast<int64_t>(rawY));
  // Bit 0 is contact and bit 1 the barrel button: both give 3, the barrel button without contact
  // gives 2.
  event->IntegerSet(InputField::TabletButtons, (inContact ? 1 : 0) + 2 * (barrel ? 1 : 0));
  event->IntegerSet(InputField::TabletDeviceId, eraser ? 2 : 1);
  platform::InputEventPost(InputTap::Hid, *event);
  return true;
}
