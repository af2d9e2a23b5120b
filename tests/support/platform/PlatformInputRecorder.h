#pragma once
// Injector for unit tests: keeps every posted event with all its fields and
// its tap, every warp, and plays a cursor that mouse events and warps move.
#include <mutex>
#include <vector>

#include "PlatformInputInjector.h"

namespace platform {

class InputRecorder : public IInputInjector {
 public:
  struct Posted {
    InputTap tap;
    InputEvent event;
  };

  bool Available() override;
  std::optional<InputPoint> CursorLocation() override;
  void CursorWarp(InputPoint point) override;
  uint64_t FlagsState(InputSourceState state) override;
  void Post(InputTap tap, const InputEvent& event) override;

  std::vector<Posted> Events() const;
  std::vector<InputPoint> Warps() const;
  // Forgets the events and warps; the cursor stays where it is.
  void Clear();
  // Unavailable: every event or source creation fails.
  void AvailableSet(bool available);
  void CursorSet(InputPoint point);
  void FlagsStateSet(uint64_t flags);

 private:
  mutable std::mutex m_Lock;
  std::vector<Posted> m_Events;
  std::vector<InputPoint> m_Warps;
  InputPoint m_Cursor;
  uint64_t m_Flags = 0;
  bool m_Available = true;
};

}  // namespace platform
