/*
 * Passes device reports on to the classes that inject keyboard, mouse, pen and touch input. The
 * GeometrySet methods store the layout, and touch contacts, pen and absolute touch hand it along
 * with each report, so it has to be set before them. Keyboard input, plain mouse input and
 * relative touch do without it.
 */
#include "ALDeviceDataSinks.h"

#include "ALAppleInputKeyboard.h"
#include "ALAppleInputMouse.h"
#include "ALAppleInputPen.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALAppleInputTouchRelative.h"
#include "ALUtilDebugTrace.h"

void ALDeviceInputDataSink::GeometrySet(int32_t rotation, _RECT desktop, _RECT source, _RECT target,
                                        int32_t clientWidth, int32_t clientHeight) {
  // New values apply from the next touch or pen report, even in the middle of a gesture; none is
  // ended here.
  m_Geometry.rotation = rotation;
  m_Geometry.desktop = desktop;
  m_Geometry.source = source;
  m_Geometry.target = target;
  m_Geometry.clientWidth = clientWidth;
  m_Geometry.clientHeight = clientHeight;
}

bool ALDeviceInputDataSink::TouchContactsWrite(const PLGuid&, uint8_t count, const HidTouchContact* contacts,
                                               uint32_t timestampMs, uint32_t displayWidth, uint32_t displayHeight) {
  ALUtilDebugTrace(AL_TRACE_GEOMETRY, L"CLIENT %d x %d Contacts:%d\n", displayWidth, displayHeight, count);
  return ALAppleInputTouchAbsolute::TouchInputWrite(count, contacts, timestampMs, m_Geometry,
                                                    static_cast<int32_t>(displayWidth),
                                                    static_cast<int32_t>(displayHeight));
}

bool ALDeviceInputDataSink::PenInputWrite(const PLGuid&, bool inContact, bool barrelButton, bool eraser, bool inRange,
                                          uint32_t displayWidth, uint32_t displayHeight, float x, float y,
                                          float pressure, float tilt1, float tilt2) {
  return ALAppleInputPen::Write(inContact, barrelButton, eraser, inRange, static_cast<int32_t>(displayWidth),
                                static_cast<int32_t>(displayHeight), x, y, pressure, tilt1, tilt2, m_Geometry);
}

bool ALDeviceInputDataSink::KeyboardInputWrite(const PLGuid&, uint16_t, int32_t scanCode, uint32_t flags) {
  if (scanCode < 1) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALDeviceInputDataSink::KeyboardInputWrite failed! Invalid ScanCode:%d\n",
                     scanCode);
    return false;
  }
  ALAppleInputKeyboard::HardwareInputSend(scanCode, flags);
  // Says that the scan code was accepted, not that a key event was posted.
  return true;
}

void ALDeviceMouseDataSink::GeometrySetOrigin(int32_t width, int32_t height, int32_t rotation, _RECT desktop,
                                              ALPoint origin) {
  // Source and target get the same size: a 1920 x 1080 display at (1920, 0) gives the source
  // {1920, 0, 3840, 1080} and the target {0, 0, 1920, 1080}.
  GeometrySet(width, height, rotation, desktop, _RECT{origin.x, origin.y, origin.x + width, origin.y + height},
              _RECT{0, 0, width, height}, width, height);
}

void ALDeviceMouseDataSink::GeometrySet(int32_t displayWidth, int32_t displayHeight, int32_t rotation, _RECT desktop,
                                        _RECT source, _RECT target, int32_t clientWidth, int32_t clientHeight) {
  m_Geometry.displayWidth = displayWidth;
  m_Geometry.displayHeight = displayHeight;
  m_Geometry.rotation = rotation;
  m_Geometry.desktop = desktop;
  m_Geometry.source = source;
  m_Geometry.target = target;
  m_Geometry.clientWidth = clientWidth;
  m_Geometry.clientHeight = clientHeight;
}

bool ALDeviceMouseDataSink::MouseInputWrite(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t) {
  // The wheel's 16 bits hold a signed step: 0xFF88 is passed on as -120.
  return ALAppleInputMouse::Write(dx, dy, static_cast<int16_t>(wheel), flags);
}

bool ALDeviceMouseDataSink::WriteAsRelativeTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) {
  ALAppleInputTouchRelative::Write(x, y, flags, timestampMs);
  // True even when Write found no usable display, a case that shows only in the trace.
  return true;
}

bool ALDeviceMouseDataSink::WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) {
  // The stored geometry is used here, and unlike in WriteAsRelativeTouch the result is passed on.
  return ALAppleInputMouse::WriteAsAbsoluteTouch(x, y, flags, timestampMs, m_Geometry);
}
