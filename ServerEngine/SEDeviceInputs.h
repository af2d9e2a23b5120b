/*
 * Declares one class per kind of input on top of the shared base. Each constructor fixes the class
 * name for traces, the device type and the hardware id, and the send methods pass input to the
 * sink that the layer sets later. Touch, pen and keyboard use the HID interface and share one
 * hardware id; the mouse has its own interface, sink type and id.
 */
#pragma once
// The engine's virtual input devices: touch and pen per monitor (named by the
// monitor's GUID), one keyboard and one mouse shared by all viewers.
#include <cstdint>

#include "SEDeviceInputBase.h"
#include "SEDisplayCoordinates.h"

// A declaration is enough here because contacts are passed by pointer.
struct SEInputContact;

class SEDeviceInputTouch : public SEDeviceInputBase<ItvkitDeviceHid, ItvkitDeviceInputDataSink> {
 public:
  explicit SEDeviceInputTouch(const PLGuid& guid)
      : SEDeviceInputBase("SEDeviceInputTouch", guid, DEVICETYPE_TOUCH, kSEDeviceHardwareIdHid) {}
  // False means that the sink is missing or that it refused the write; both are traced.
  bool InputSend(int32_t count, const SEInputContact* contacts, uint32_t timestamp, uint32_t displayWidth,
                 uint32_t displayHeight, int32_t clientWidth, int32_t clientHeight,
                 const SEDisplayCoordinates& coordinates);
};

class SEDeviceInputPen : public SEDeviceInputBase<ItvkitDeviceHid, ItvkitDeviceInputDataSink> {
 public:
  explicit SEDeviceInputPen(const PLGuid& guid)
      : SEDeviceInputBase("SEDeviceInputPen", guid, DEVICETYPE_PEN, kSEDeviceHardwareIdHid) {}
  // Returns the sink's own result, or false without a sink. A refused write is not traced here,
  // unlike for touch.
  bool InputSend(bool inContact, bool barrelButton, bool eraser, bool inRange, uint32_t displayWidth,
                 uint32_t displayHeight, int32_t clientWidth, int32_t clientHeight,
                 const SEDisplayCoordinates& coordinates, float x, float y, float pressure, float tilt1, float tilt2);
};

class SEDeviceInputKeyboard : public SEDeviceInputBase<ItvkitDeviceHid, ItvkitDeviceInputDataSink> {
 public:
  // Takes no GUID, since one keyboard serves all viewers and need not be told apart by monitor.
  SEDeviceInputKeyboard()
      : SEDeviceInputBase("SEDeviceInputKeyboard", PLGuid{}, DEVICETYPE_KEYBOARD, kSEDeviceHardwareIdHid) {}
  // Returns nothing, so a missing sink shows up in the trace alone.
  void InputSend(uint32_t code, int32_t scanCode, uint32_t flags);
};

class SEDeviceInputMouse : public SEDeviceInputBase<ItvkitDeviceMouse, ItvkitDeviceMouseDataSink> {
 public:
  SEDeviceInputMouse()
      : SEDeviceInputBase("SEDeviceInputMouse", PLGuid{}, DEVICETYPE_MOUSE, kSEDeviceHardwareIdMouse) {}
  void InputSend(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t extra);
  // Needs the monitor's coordinates and both sizes because an absolute point has to be mapped onto
  // the desktop.
  bool AbsoluteMouseTouchSend(int32_t x, int32_t y, uint16_t flags, uint32_t timestamp, uint32_t displayWidth,
                              uint32_t displayHeight, const SEDisplayCoordinates& coordinates, int32_t clientWidth,
                              int32_t clientHeight);
  // The point passes unchanged: relative motion does not follow the display rotation.
  void RelativeMouseTouchSend(int32_t x, int32_t y, uint16_t flags, uint32_t timestamp);
};
