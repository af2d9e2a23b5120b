/*
 * Records injected input and simulates the state a caller would read back. Post and CursorWarp
 * append to separate lists and update one shared cursor, which CursorLocation returns. The setters
 * change that state without recording anything, and the readers return copies, all under one
 * mutex.
 */
#include "PlatformInputRecorder.h"

namespace platform {
namespace {

// Mouse events move the cursor to their location, as on the real desktop.
bool MovesCursor(InputEventType type) {
  switch (type) {
    case InputEventType::LeftMouseDown:
    case InputEventType::LeftMouseUp:
    case InputEventType::RightMouseDown:
    case InputEventType::RightMouseUp:
    case InputEventType::MouseMoved:
    case InputEventType::LeftMouseDragged:
    case InputEventType::RightMouseDragged:
    case InputEventType::OtherMouseDown:
    case InputEventType::OtherMouseUp:
    case InputEventType::OtherMouseDragged:
      return true;
    // Other types, such as keys, leave the cursor alone whatever location they carry.
    default:
      return false;
  }
}

}  // namespace

bool InputRecorder::Available() {
  std::lock_guard guard(m_Lock);
  return m_Available;
}

std::optional<InputPoint> InputRecorder::CursorLocation() {
  std::lock_guard guard(m_Lock);
  // Unavailability shows here and in Available(); Post and CursorWarp go on recording.
  if (!m_Available) return std::nullopt;
  return m_Cursor;
}

void InputRecorder::CursorWarp(InputPoint point) {
  std::lock_guard guard(m_Lock);
  m_Warps.push_back(point);
  m_Cursor = point;
}

uint64_t InputRecorder::FlagsState(InputSourceState) {
  std::lock_guard guard(m_Lock);
  // The same flags answer for whichever source state is asked.
  return m_Flags;
}

void InputRecorder::Post(InputTap tap, const InputEvent& event) {
  std::lock_guard guard(m_Lock);
  m_Events.push_back({tap, event});
  // A LeftMouseDown at (10, 20) therefore makes CursorLocation return (10, 20), with no warp
  // recorded.
  if (MovesCursor(event.type)) m_Cursor = event.location;
}

std::vector<InputRecorder::Posted> InputRecorder::Events() const {
  std::lock_guard guard(m_Lock);
  return m_Events;
}

std::vector<InputPoint> InputRecorder::Warps() const {
  std::lock_guard guard(m_Lock);
  return m_Warps;
}

void InputRecorder::Clear() {
  std::lock_guard guard(m_Lock);
  m_Events.clear();
  m_Warps.clear();
}

void InputRecorder::AvailableSet(bool available) {
  std::lock_guard guard(m_Lock);
  m_Available = available;
}

void InputRecorder::CursorSet(InputPoint point) {
  std::lock_guard guard(m_Lock);
  m_Cursor = point;
}

void InputRecorder::FlagsStateSet(uint64_t flags) {
  std::lock_guard guard(m_Lock);
  m_Flags = flags;
}

}  // namespace platform
