#pragma once
// XTest injector on the X server named by DISPLAY. Global desktop coordinates
// are X root coordinates; key codes are mapped by key position.
#include <cstdint>
#include <mutex>

#include "PlatformInputInjector.h"

struct _XDisplay;

namespace platform {

class XTestInputInjector : public IInputInjector {
 public:
  XTestInputInjector() = default;
  ~XTestInputInjector() override;
  XTestInputInjector(const XTestInputInjector&) = delete;
  XTestInputInjector& operator=(const XTestInputInjector&) = delete;

  bool Available() override;
  std::optional<InputPoint> CursorLocation() override;
  void CursorWarp(InputPoint point) override;
  uint64_t FlagsState(InputSourceState state) override;
  void Post(InputTap tap, const InputEvent& event) override;

  // Pixels of smooth scrolling that make one wheel step.
  static constexpr int32_t kPixelsPerWheelStep = 35;

 private:
  bool Connect_();
  void PointerMove_(InputPoint point);
  void Button_(uint32_t button, bool press);
  void Key_(uint32_t keycode, bool press);
  void MouseEvent_(const InputEvent& event);
  void KeyEvent_(const InputEvent& event);
  void TextKey_(const InputEvent& event, bool press);
  void CapsLockEvent_(const InputEvent& event);
  void ScrollEvent_(const InputEvent& event);
  void WheelSteps_(int32_t steps, uint32_t buttonPositive, uint32_t buttonNegative);
  void TraceOnce_(bool& traced, const wchar_t* text);

  std::mutex m_Lock;
  _XDisplay* m_Display = nullptr;
  bool m_TracedPen = false;
  bool m_TracedProximity = false;
  bool m_TracedGesture = false;
  bool m_TracedKey = false;
  int32_t m_ScrollRemainderVertical = 0;
  int32_t m_ScrollRemainderHorizontal = 0;
};

}  // namespace platform
