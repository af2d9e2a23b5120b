#pragma once
// Where injected input goes: the desktop X server through XTest, or a
// recorder in tests.
#include <cstdint>
#include <optional>

#include "PlatformInputEvent.h"

namespace platform {

class IInputInjector {
 public:
  virtual ~IInputInjector() = default;
  // False when events cannot be created (no event system reachable).
  virtual bool Available() = 0;
  // Global desktop coordinates; no value when the cursor cannot be read.
  virtual std::optional<InputPoint> CursorLocation() = 0;
  virtual void CursorWarp(InputPoint point) = 0;
  // Modifier flags (INPUT_FLAG_*) currently held or locked.
  virtual uint64_t FlagsState(InputSourceState state) = 0;
  virtual void Post(InputTap tap, const InputEvent& event) = 0;
};

// The process-wide injector: XTest on the X server named by DISPLAY unless a
// test installed another.
IInputInjector& InputInjector();
// Installs an injector (tests); nullptr restores the XTest one.
void InputInjectorSet(IInputInjector* injector);

}  // namespace platform
