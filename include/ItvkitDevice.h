/*
 * Declares both directions of the contract between a virtual device and the layer that runs it.
 * The layer queries a device's identity and type, notifies it of state changes and gives it a
 * sink; input and the geometry that goes with it then pass through that sink. The two sink classes
 * share no base, so the untyped pointer given to a device has to match its kind.
 */
#pragma once
// Virtual input devices as the display and input layer sees them, and the
// data sinks through which their input reaches the injection code.
#include <cstdint>
#include <string>

#include "PLTypes.h"

constexpr int32_t DEVICETYPE_TOUCH = 2;
constexpr int32_t DEVICETYPE_PEN = 3;
constexpr int32_t DEVICETYPE_KEYBOARD = 5;
constexpr int32_t DEVICETYPE_MOUSE = 6;

// Value 1 has no name here, so test for equality rather than treating nonzero as started.
constexpr uint32_t PNPSTATE_REMOVED = 0;
constexpr uint32_t PNPSTATE_STARTED = 2;

#pragma pack(push, 1)
// Packing removes the two padding bytes that would follow Y: a contact takes 6 + 12 = 18 bytes
// instead of 20, and arrays step by 18.
struct HidTouchContact {
  uint16_t ContactId;
  int16_t X;
  int16_t Y;
  uint32_t InContact;
  uint32_t InRange;
  uint32_t Valid;
};
#pragma pack(pop)

struct ALPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class ItvkitDeviceInputDataSink {
 public:
  virtual ~ItvkitDeviceInputDataSink() = default;
  virtual void GeometrySet(int32_t rotation, _RECT desktop, _RECT source, _RECT target, int32_t clientWidth,
                           int32_t clientHeight) = 0;
  // The 8-bit count limits a call to 255 contacts; 256 would convert to 0.
  virtual bool TouchContactsWrite(const PLGuid& guid, uint8_t count, const HidTouchContact* contacts,
                                  uint32_t timestampMs, uint32_t displayWidth, uint32_t displayHeight) = 0;
  virtual bool PenInputWrite(const PLGuid& guid, bool inContact, bool barrelButton, bool eraser, bool inRange,
                             uint32_t displayWidth, uint32_t displayHeight, float x, float y, float pressure,
                             float tilt1, float tilt2) = 0;
  virtual bool KeyboardInputWrite(const PLGuid& guid, uint16_t virtualKey, int32_t scanCode, uint32_t flags) = 0;
};

class ItvkitDeviceMouseDataSink {
 public:
  virtual ~ItvkitDeviceMouseDataSink() = default;
  virtual void GeometrySetOrigin(int32_t width, int32_t height, int32_t rotation, _RECT desktop, ALPoint origin) = 0;
  virtual void GeometrySet(int32_t displayWidth, int32_t displayHeight, int32_t rotation, _RECT desktop,
                           _RECT source, _RECT target, int32_t clientWidth, int32_t clientHeight) = 0;
  // An unsigned wheel wraps negative steps: -120 arrives as 65416 and reads as -120 again only
  // after conversion to int16_t.
  virtual bool MouseInputWrite(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t extra) = 0;
  // Takes the same parameters as WriteAsAbsoluteTouch, so the compiler won't notice if the two are
  // swapped.
  virtual bool WriteAsRelativeTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) = 0;
  virtual bool WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) = 0;
};

class ItvkitDeviceBase {
 public:
  virtual ~ItvkitDeviceBase() = default;
  virtual PLGuid DeviceGuidGet() = 0;
  virtual void HardwareIdGet(std::wstring& first, std::wstring& hardwareId) = 0;
  virtual int32_t DeviceTypeGet() = 0;
  virtual bool ReservedQuery() = 0;
  virtual void OnPnpStateChange(uint32_t state, uint32_t reserved) = 0;
  virtual void OnDeviceInterfaceArrival(const wchar_t* text) = 0;
  virtual void ReservedNotify() = 0;
  // The layer hands HID devices an ItvkitDeviceInputDataSink and the mouse an
  // ItvkitDeviceMouseDataSink.
  virtual void DataSinkSet(void* sink) = 0;
};

// Adds no members; the distinct type stops a mouse from being passed as a HID device, a mix-up
// DataSinkSet could not detect.
class ItvkitDeviceHid : public ItvkitDeviceBase {};
class ItvkitDeviceMouse : public ItvkitDeviceBase {};
