// Both touch front-ends and their gesture machines fed a random run of touch
// records: touchscreen reports, touchpad reports, time passing on a virtual
// clock (long presses fire), viewers leaving, and viewer surface sizes as the
// touch messages carry them. Events go to a recorder instead of the X server.
// Whatever the run, the left button is never pressed twice or released
// unpressed, and once both front-ends are reset no gesture, timer or button is
// left behind.
//
// Input: records, each a kind byte (modulo 6) and its fields, little-endian:
//   0 touchscreen: count byte (modulo 13), per contact id u16, x i16, y i16,
//     states byte (bit 0 in contact, 1 in range, 2 valid), then ms since the last record u16 (modulo 401)
//   1 touchpad: x i32, y i32, flags u16, ms u16 (modulo 401)
//   2 time passes: ms u16 (modulo 1001)
//   3, 4 the touchscreen's or the touchpad's viewer leaves
//   5 surface: main display byte (bit 0), rotation byte (modulo 4, times 90), client width i32, height i32
#include <vector>

#include "ALAppleInputRelease.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALAppleInputTouchRelative.h"
#include "ALUtilDebugTrace.h"
#include "FakeDispatcher.h"
#include "FuzzSupport.h"
#include "InputTestDisplays.h"
#include "ItvkitDevice.h"
#include "PlatformDispatch.h"
#include "PlatformInputRecorder.h"

namespace {

using platform::InputEventType;

platform::InputRecorder g_Recorder;

enum Record : int { kTouchscreen, kTouchpad, kTimePasses, kTouchscreenViewerLeaves, kTouchpadViewerLeaves, kSurface };

// The second display (1280 x 800 at (1920, 0)) or the main one (1920 x 1080 at the origin).
ALInputGeometry GeometryGet(bool mainDisplay, int32_t rotation, int32_t clientWidth, int32_t clientHeight) {
  ALInputGeometry geometry;
  geometry.desktop = {0, 0, 3200, 1080};
  if (mainDisplay) {
    geometry.source = {0, 0, 1920, 1080};
    geometry.target = {0, 0, 1920, 1080};
  } else {
    geometry.source = {1920, 0, 3200, 800};
    geometry.target = {0, 0, 1280, 800};
  }
  geometry.rotation = rotation;
  geometry.clientWidth = clientWidth;
  geometry.clientHeight = clientHeight;
  return geometry;
}

HidTouchContact ContactRead(FuzzReader& input) {
  HidTouchContact contact{};
  contact.ContactId = input.Get<uint16_t>();
  contact.X = input.Get<int16_t>();
  contact.Y = input.Get<int16_t>();
  const auto states = input.Get<uint8_t>();
  contact.InContact = states & 1;
  contact.InRange = (states >> 1) & 1;
  contact.Valid = (states >> 2) & 1;
  return contact;
}

// On a failed check the events are on the error stream, for the one who reads the crash.
void EventsPrint(const std::vector<platform::InputRecorder::Posted>& posted) {
  for (const auto& [tap, event] : posted)
    std::fprintf(stderr, "event %u at %.1f,%.1f\n", static_cast<unsigned>(event.type), event.location.x,
                 event.location.y);
}

// The left button is never pressed twice, released or dragged unpressed, and is up at the end.
bool ButtonsBalanced(const std::vector<platform::InputRecorder::Posted>& posted) {
  bool leftDown = false;
  for (const auto& [tap, event] : posted) {
    if (event.type == InputEventType::LeftMouseDown) {
      if (leftDown) return false;
      leftDown = true;
    } else if (event.type == InputEventType::LeftMouseUp) {
      if (!leftDown) return false;
      leftDown = false;
    } else if (event.type == InputEventType::LeftMouseDragged && !leftDown) {
      return false;
    }
  }
  return !leftDown;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::InputInjectorSet(&g_Recorder);
  InputTestDisplaysSet();
  ALUtilDebugLevelSet(~0u, FuzzTraceSink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader input(data, size);
  platform::FakeDispatcher clock;
  platform::DispatcherSet(&clock);
  g_Recorder.Clear();
  g_Recorder.CursorSet({100, 100});

  uint32_t time = 1000;
  ALInputGeometry geometry = GeometryGet(false, 0, 1280, 800);
  while (!input.Empty()) {
    switch (input.Get<uint8_t>() % 6) {
      case kTouchscreen: {
        std::vector<HidTouchContact> contacts(input.Get<uint8_t>() % 13);
        for (HidTouchContact& contact : contacts) contact = ContactRead(input);
        time += input.Get<uint16_t>() % 401;
        const int32_t displayWidth = geometry.source.right - geometry.source.left;
        const int32_t displayHeight = geometry.source.bottom - geometry.source.top;
        ALAppleInputTouchAbsolute::TouchInputWrite(static_cast<uint8_t>(contacts.size()), contacts.data(), time,
                                                   geometry, displayWidth, displayHeight);
        break;
      }
      case kTouchpad: {
        const auto x = input.Get<int32_t>();
        const auto y = input.Get<int32_t>();
        const auto flags = input.Get<uint16_t>();
        time += input.Get<uint16_t>() % 401;
        ALAppleInputTouchRelative::Write(x, y, flags, time);
        break;
      }
      case kTimePasses: {
        const uint32_t passed = input.Get<uint16_t>() % 1001;
        time += passed;
        clock.Advance(passed);
        break;
      }
      case kTouchscreenViewerLeaves:
        ALAppleInputDeviceUnplugRelease(DEVICETYPE_TOUCH);
        break;
      case kTouchpadViewerLeaves:
        ALAppleInputDeviceUnplugRelease(DEVICETYPE_MOUSE);
        break;
      case kSurface: {
        const bool mainDisplay = input.Get<uint8_t>() & 1;
        const int32_t rotation = 90 * (input.Get<uint8_t>() % 4);
        const auto clientWidth = input.Get<int32_t>();
        geometry = GeometryGet(mainDisplay, rotation, clientWidth, input.Get<int32_t>());
        break;
      }
    }
  }
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_TOUCH);
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_MOUSE);
  FUZZ_CHECK(ALAppleInputTouchAbsolute::StateGet() == 0);
  FUZZ_CHECK(ALAppleInputTouchRelative::StateGet() == 0);
  FUZZ_CHECK(clock.PendingTimers() == 0);
  const std::vector<platform::InputRecorder::Posted> posted = g_Recorder.Events();
  if (!ButtonsBalanced(posted)) EventsPrint(posted);
  FUZZ_CHECK(ButtonsBalanced(posted));
  platform::DispatcherSet(nullptr);
  return 0;
}
