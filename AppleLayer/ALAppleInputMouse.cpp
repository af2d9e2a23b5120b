/*
 * Turns mouse reports into desktop events by two routes. Relative reports move from the current
 * cursor location and become one scroll, button, drag or move event. Absolute reports are mapped
 * through the desktop geometry and become left clicks, or a right click after a long hold in
 * place. Static members remember held buttons and the last absolute press; later reports read them
 * to choose drags, snapping and long presses, and ButtonsRelease uses them to let everything go.
 */
#include "ALAppleInputMouse.h"

#include <cstdlib>

#include "ALAppleInputUtil.h"
#include "ALUtilDebugTrace.h"
#include "PlatformInputEvent.h"

using platform::InputEventType;
using platform::InputMouseButton;
using platform::InputTap;

bool ALAppleInputMouse::m_IsLeftButtonDown = false;
bool ALAppleInputMouse::m_IsRightButtonDown = false;
bool ALAppleInputMouse::m_IsMiddleButtonDown = false;
ALAppleInputMouse::PressMemory ALAppleInputMouse::m_PressMemory;

namespace {

constexpr uint32_t kSnapWindowMs = 50;
constexpr int32_t kSnapDistance = 25;
constexpr uint32_t kLongPressMs = 1501;

// Changes the memory only if the report mentions this button. A down bit alone sets held, and an
// up bit clears it even when the down bit is set too.
void ButtonMemoryUpdate(uint16_t flags, uint16_t down, uint16_t up, bool& held) {
  if (flags & (down | up)) held = (flags & up) == 0;
}

void ButtonEventPost(InputEventType type, InputMouseButton button, platform::InputPoint at) {
  if (auto event = platform::InputEventCreateMouse(nullptr, type, at, button))
    platform::InputEventPost(InputTap::Session, *event);
}

}  // namespace

bool ALAppleInputMouse::Write(int32_t dx, int32_t dy, int16_t wheel, uint16_t flags) {
  // The button memory is updated before the event type is chosen, since the drag cases below read
  // it.
  ButtonMemoryUpdate(flags, kFlagLeftDown, kFlagLeftUp, m_IsLeftButtonDown);
  ButtonMemoryUpdate(flags, kFlagRightDown, kFlagRightUp, m_IsRightButtonDown);
  ButtonMemoryUpdate(flags, kFlagMiddleDown, kFlagMiddleUp, m_IsMiddleButtonDown);

  // A fresh event carries the current cursor location, the base to which the relative movement is
  // added.
  const auto current = platform::InputEventCreate(nullptr);
  if (!current) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputMouse::Write CGEventCreate failed!");
    return false;
  }
  const platform::InputPoint target{current->location.x + dx, current->location.y + dy};

  if (flags & kFlagWheel) {
    // One wheel notch of 120 gives 35 pixels. Small turns would truncate to nothing, so they are
    // raised to 5 pixels: wheel 3 gives 0.875, hence 0, hence 5, and wheel -3 gives -5.
    auto amount = static_cast<int32_t>(wheel / 120.0 * 35.0);
    if (wheel != 0 && amount == 0) amount = wheel > 0 ? 5 : -5;
    if (auto event = platform::InputEventCreateScrollWheel(nullptr, platform::InputScrollUnit::Pixel, 1, amount, 0)) {
      event->location = target;
      platform::InputEventPost(InputTap::Session, *event);
    }
    return true;
  }

  InputEventType type;
  InputMouseButton button = InputMouseButton::Left;
  // One report yields one event and the first match wins: left before right before middle, and
  // down before up. Button changes therefore take precedence over movement.
  if (flags & kFlagLeftDown) {
    type = InputEventType::LeftMouseDown;
  } else if (flags & kFlagLeftUp) {
    type = InputEventType::LeftMouseUp;
  } else if (flags & kFlagRightDown) {
    type = InputEventType::RightMouseDown;
    button = InputMouseButton::Right;
  } else if (flags & kFlagRightUp) {
    type = InputEventType::RightMouseUp;
    button = InputMouseButton::Right;
  } else if (flags & kFlagMiddleDown) {
    type = InputEventType::OtherMouseDown;
    button = InputMouseButton::Center;
  } else if (flags & kFlagMiddleUp) {
    type = InputEventType::OtherMouseUp;
    button = InputMouseButton::Center;
  } else if (!(flags & kFlagMove)) {
    type = InputEventType::MouseMoved;
  } else if (m_IsLeftButtonDown) {
    // Movement with a button held must go out as that button's drag; with several held, left wins,
    // then right.
    type = InputEventType::LeftMouseDragged;
  } else if (m_IsRightButtonDown) {
    type = InputEventType::RightMouseDragged;
    button = InputMouseButton::Right;
  } else if (m_IsMiddleButtonDown) {
    type = InputEventType::OtherMouseDragged;
    button = InputMouseButton::Center;
  } else {
    type = InputEventType::MouseMoved;
  }

  auto event = platform::InputEventCreateMouse(nullptr, type, target, button);
  if (!event) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALAppleInputMouse::Write CGEventCreateMouseEvent failed!");
    return false;
  }
  // The deltas are set explicitly, so the event carries the reported movement as well as the
  // absolute target.
  event->IntegerSet(platform::InputField::MouseDeltaX, dx);
  event->IntegerSet(platform::InputField::MouseDeltaY, dy);
  platform::InputEventPost(InputTap::Session, *event);
  return true;
}

bool ALAppleInputMouse::WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs,
                                             ALInputGeometry& geometry) {
  if (!ALInputUtil::CoordinatesValidate(geometry)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE,
                     L"ALDeviceMouseDataSink::WriteAsAbsoluteTouch failed! ALInputUtil::CoordinatesValidate\n");
    return false;
  }
  int32_t X, Y;
  ALInputUtil::MouseCoordinatesMapToDesktop(x, y, geometry, X, Y);
  PressMemory& memory = m_PressMemory;
  const bool press = (flags & kFlagLeftDown) != 0;
  const bool release = (flags & kFlagLeftUp) != 0;
  if (press) {
    if (timestampMs != 0) {
      // A second press soon after and close to the last one is moved onto the same point. After a
      // press at (100, 100), one 40 ms later at (110, 95) lands on (100, 100) again. The unsigned
      // difference stays right when the millisecond counter wraps.
      if (timestampMs - memory.timeMs <= kSnapWindowMs && std::abs(X - memory.x) < kSnapDistance &&
          std::abs(Y - memory.y) < kSnapDistance) {
        X = memory.x;
        Y = memory.y;
      }
      memory.timeMs = timestampMs;
    }
    // The press point is stored even without a timestamp; a timestamp of 0 only turns off snapping
    // and the long-press test.
    memory.x = X;
    memory.y = Y;
  }
  // A release on exactly the press point, at least 1501 ms after it, becomes a right click.
  // Pressed at 1000, a release at 2501 qualifies and one at 2500 is a plain left up.
  if (timestampMs != 0 && release && timestampMs - memory.timeMs >= kLongPressMs && X == memory.x && Y == memory.y) {
    // The press went down as a left button: let it go before the right click.
    if (memory.leftDown) ALAppleInputUtil::LeftUpEventPost(1, X, Y);
    memory.leftDown = false;
    ALAppleInputUtil::RightClickEventPost(X, Y);
    return true;
  }
  if (press) {
    ALAppleInputUtil::LeftDownEventPost(1, X, Y);
    memory.leftDown = true;
  } else if (release) {
    ALAppleInputUtil::LeftUpEventPost(1, X, Y);
    memory.leftDown = false;
  }
  return true;
}

void ALAppleInputMouse::ButtonsRelease() {
  const platform::InputPoint at = ALAppleInputUtil::CursorLocationGet();
  // The left button may be held by relative reports, by an absolute press, or both; one release
  // covers all three cases.
  if (m_IsLeftButtonDown || m_PressMemory.leftDown)
    ButtonEventPost(InputEventType::LeftMouseUp, InputMouseButton::Left, at);
  if (m_IsRightButtonDown) ButtonEventPost(InputEventType::RightMouseUp, InputMouseButton::Right, at);
  if (m_IsMiddleButtonDown) ButtonEventPost(InputEventType::OtherMouseUp, InputMouseButton::Center, at);
  m_IsLeftButtonDown = false;
  m_IsRightButtonDown = false;
  m_IsMiddleButtonDown = false;
  m_PressMemory = {};
}
