/*
 * Builds input event records and passes them to the current injector. The creation functions start
 * from EventNew, which yields nothing when the injector is unavailable and otherwise stamps the
 * type and source state; each then adds what its kind of event needs. Numbered fields live in
 * small unsorted arrays with a count, searched from the front. Nothing reaches the system until
 * InputEventPost.
 */
#include "PlatformInputEvent.h"

#include "PlatformInputInjector.h"

namespace platform {
namespace {

// Overwrites an existing entry in place, so an id occurs at most once and the lookup can stop at
// its first match.
template <typename Fields, typename T>
void FieldSet(Fields& fields, size_t& count, uint32_t id, T value) {
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].id == id) {
      fields[i].value = value;
      return;
    }
  }
  // The callers set a fixed handful of fields; more than the capacity is a bug.
  if (count < fields.size()) fields[count++] = {id, value};
}

template <typename Fields>
const auto* FieldFind(const Fields& fields, size_t count, uint32_t id) {
  // Looks only at the first count entries, because unused slots hold id 0 and would match a search
  // for 0. The pointer refers into the caller's array.
  for (size_t i = 0; i < count; ++i)
    if (fields[i].id == id) return &fields[i];
  return static_cast<decltype(&fields[0])>(nullptr);
}

std::optional<InputEvent> EventNew(const InputEventSource* source, InputEventType type) {
  if (!InputInjector().Available()) return std::nullopt;
  InputEvent event;
  event.type = type;
  // Without a source sourceState stays empty, which differs from CombinedSession.
  if (source) event.sourceState = source->state;
  return event;
}

}  // namespace

void InputEvent::IntegerSet(uint32_t field, int64_t value) { FieldSet(m_Integers, m_CountIntegers, field, value); }

int64_t InputEvent::Integer(uint32_t field) const {
  const auto* found = FieldFind(m_Integers, m_CountIntegers, field);
  return found ? found->value : 0;
}

// Tells a field that was set to 0 from one that was never set, which Integer cannot.
bool InputEvent::IntegerHas(uint32_t field) const { return FieldFind(m_Integers, m_CountIntegers, field) != nullptr; }

void InputEvent::DoubleSet(uint32_t field, double value) { FieldSet(m_Doubles, m_CountDoubles, field, value); }

double InputEvent::Double(uint32_t field) const {
  const auto* found = FieldFind(m_Doubles, m_CountDoubles, field);
  return found ? found->value : 0.0;
}

std::optional<InputEventSource> InputEventSourceCreate(InputSourceState state) {
  if (!InputInjector().Available()) return std::nullopt;
  return InputEventSource{state};
}

uint64_t InputEventSourceFlagsState(InputSourceState state) { return InputInjector().FlagsState(state); }

std::optional<InputEvent> InputEventCreate(const InputEventSource* source) {
  std::optional<InputEvent> event = EventNew(source, InputEventType::Null);
  if (!event) return std::nullopt;
  const std::optional<InputPoint> cursor = InputInjector().CursorLocation();
  // The position is all this event carries, so an unreadable cursor means no event.
  if (!cursor) return std::nullopt;
  event->location = *cursor;
  return event;
}

std::optional<InputEvent> InputEventCreateKeyboard(const InputEventSource* source, uint16_t keyCode, bool keyDown) {
  std::optional<InputEvent> event = EventNew(source, keyDown ? InputEventType::KeyDown : InputEventType::KeyUp);
  if (event) event->keyCode = keyCode;
  return event;
}

std::optional<InputEvent> InputEventCreateMouse(const InputEventSource* source, InputEventType type,
                                                InputPoint location, InputMouseButton button) {
  std::optional<InputEvent> event = EventNew(source, type);
  if (!event) return std::nullopt;
  event->location = location;
  event->button = button;
  return event;
}

std::optional<InputEvent> InputEventCreateScrollWheel(const InputEventSource* source, InputScrollUnit unit,
                                                      uint32_t wheelCount, int32_t wheel1, int32_t wheel2) {
  std::optional<InputEvent> event = EventNew(source, InputEventType::ScrollWheel);
  if (!event) return std::nullopt;
  // Here an unreadable cursor is tolerated: the event is still created, located at 0, 0.
  if (const std::optional<InputPoint> cursor = InputInjector().CursorLocation()) event->location = *cursor;
  event->scrollUnit = unit;
  event->wheelCount = wheelCount;
  event->wheel1 = wheel1;
  // The second amount counts only when the caller announced at least two wheels.
  event->wheel2 = wheelCount > 1 ? wheel2 : 0;
  return event;
}

void InputEventPost(InputTap tap, const InputEvent& event) { InputInjector().Post(tap, event); }

void InputCursorWarp(InputPoint point) { InputInjector().CursorWarp(point); }

}  // namespace platform
