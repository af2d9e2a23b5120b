#pragma once
// Input-event stand-in: the record of one injected event (the CGEvent family),
// event sources with their flags state, and the create / post / warp calls that
// the input layer makes. Posting goes to the installed injector
// (PlatformInputInjector.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

// Event types, numbered as the system's event stream numbers them.
enum class InputEventType : uint32_t {
  Null = 0,
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  ScrollWheel = 22,
  TabletPointer = 23,
  TabletProximity = 24,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
  Gesture = 29,
};

enum class InputMouseButton : uint32_t { Left = 0, Right = 1, Center = 2 };

// Where an event enters the stream: the HID tap (as from a device) or the
// session tap.
enum class InputTap : uint32_t { Hid = 0, Session = 1 };

enum class InputSourceState : int32_t { CombinedSession = 0, HidSystem = 1 };

enum class InputScrollUnit : uint32_t { Pixel = 0, Line = 1 };

// Event flags (modifier mask bits).
constexpr uint64_t INPUT_FLAG_ALPHA_SHIFT = 0x10000;
constexpr uint64_t INPUT_FLAG_SHIFT = 0x20000;
constexpr uint64_t INPUT_FLAG_CONTROL = 0x40000;
constexpr uint64_t INPUT_FLAG_ALTERNATE = 0x80000;
constexpr uint64_t INPUT_FLAG_COMMAND = 0x100000;

// Integer and double field numbers of the event record.
namespace InputField {
constexpr uint32_t MouseClickState = 1;
constexpr uint32_t MousePressure = 2;
constexpr uint32_t MouseDeltaX = 4;
constexpr uint32_t MouseDeltaY = 5;
constexpr uint32_t MouseSubtype = 7;
constexpr uint32_t TabletPointX = 15;
constexpr uint32_t TabletPointY = 16;
constexpr uint32_t TabletButtons = 18;
constexpr uint32_t TabletPressure = 19;
constexpr uint32_t TabletTiltX = 20;
constexpr uint32_t TabletTiltY = 21;
constexpr uint32_t TabletDeviceId = 24;
constexpr uint32_t ProximityVendorId = 28;
constexpr uint32_t ProximityTabletId = 29;
constexpr uint32_t ProximityPointerId = 30;
constexpr uint32_t ProximityDeviceId = 31;
constexpr uint32_t ProximitySystemTabletId = 32;
constexpr uint32_t ProximityVendorPointerType = 33;
constexpr uint32_t ProximityCapabilityMask = 36;
constexpr uint32_t ProximityPointerType = 37;
constexpr uint32_t ProximityEnter = 38;
constexpr uint32_t ScrollPhase = 99;
constexpr uint32_t GestureType = 110;
constexpr uint32_t GestureMagnification = 113;
constexpr uint32_t GesturePhase = 132;
}  // namespace InputField

constexpr int64_t INPUT_MOUSE_SUBTYPE_TABLET_POINT = 1;
constexpr int64_t INPUT_GESTURE_TYPE_ZOOM = 8;

struct InputPoint {
  double x = 0;
  double y = 0;
  bool operator==(const InputPoint&) const = default;
};

// A source remembers which state table its events come from.
struct InputEventSource {
  InputSourceState state = InputSourceState::CombinedSession;
};

class InputEvent {
 public:
  static constexpr size_t kMaxFields = 16;

  InputEventType type = InputEventType::Null;
  InputPoint location;
  uint64_t flags = 0;
  InputMouseButton button = InputMouseButton::Left;
  uint16_t keyCode = 0;  // keyboard and flags-changed events
  // Text a keyboard event carries (UTF-16, at most one surrogate pair).
  std::array<char16_t, 2> text{};
  uint32_t textLength = 0;
  InputScrollUnit scrollUnit = InputScrollUnit::Pixel;
  uint32_t wheelCount = 0;
  int32_t wheel1 = 0;                           // vertical
  int32_t wheel2 = 0;                           // horizontal
  std::optional<InputSourceState> sourceState;  // set when created from a source

  void IntegerSet(uint32_t field, int64_t value);
  // 0 when the field was never set.
  int64_t Integer(uint32_t field) const;
  bool IntegerHas(uint32_t field) const;
  void DoubleSet(uint32_t field, double value);
  double Double(uint32_t field) const;

 private:
  template <typename T>
  struct Field {
    uint32_t id = 0;
    T value{};
  };
  std::array<Field<int64_t>, kMaxFields> m_Integers{};
  size_t m_CountIntegers = 0;
  std::array<Field<double>, kMaxFields> m_Doubles{};
  size_t m_CountDoubles = 0;
};

// Creation fails (no value) when the injector has no event system to talk to.
std::optional<InputEventSource> InputEventSourceCreate(InputSourceState state);
uint64_t InputEventSourceFlagsState(InputSourceState state);
// An empty event located at the current cursor position.
std::optional<InputEvent> InputEventCreate(const InputEventSource* source);
std::optional<InputEvent> InputEventCreateKeyboard(const InputEventSource* source, uint16_t keyCode, bool keyDown);
std::optional<InputEvent> InputEventCreateMouse(const InputEventSource* source, InputEventType type,
                                                InputPoint location, InputMouseButton button);
std::optional<InputEvent> InputEventCreateScrollWheel(const InputEventSource* source, InputScrollUnit unit,
                                                      uint32_t wheelCount, int32_t wheel1, int32_t wheel2);
void InputEventPost(InputTap tap, const InputEvent& event);
void InputCursorWarp(InputPoint point);

}  // namespace platform
