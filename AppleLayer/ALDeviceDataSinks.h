/*
 * Each class pairs geometry setters with write methods: a setter stores a copy that later writes
 * hand to the injection code. The two geometries are separate, so setting one leaves the other as
 * it was.
 */
#pragma once
// The data sinks through which plugged input devices reach the injection code:
// one for touch, pen and keyboard devices and one for the mouse.
#include "ALInputUtil.h"
#include "ItvkitDevice.h"

class ALDeviceInputDataSink : public ItvkitDeviceInputDataSink {
 public:
  void GeometrySet(int32_t rotation, _RECT desktop, _RECT source, _RECT target, int32_t clientWidth,
                   int32_t clientHeight) override;
  bool TouchContactsWrite(const PLGuid& guid, uint8_t count, const HidTouchContact* contacts, uint32_t timestampMs,
                          uint32_t displayWidth, uint32_t displayHeight) override;
  bool PenInputWrite(const PLGuid& guid, bool inContact, bool barrelButton, bool eraser, bool inRange,
                     uint32_t displayWidth, uint32_t displayHeight, float x, float y, float pressure, float tilt1,
                     float tilt2) override;
  // The virtual key is ignored, and a scan code below 1 is refused with false.
  bool KeyboardInputWrite(const PLGuid& guid, uint16_t virtualKey, int32_t scanCode, uint32_t flags) override;

 private:
  // GeometrySet leaves its display size alone, since touch and pen reports bring their own.
  ALInputGeometry m_Geometry;
};

class ALDeviceMouseDataSink : public ItvkitDeviceMouseDataSink {
 public:
  void GeometrySetOrigin(int32_t width, int32_t height, int32_t rotation, _RECT desktop, ALPoint origin) override;
  void GeometrySet(int32_t displayWidth, int32_t displayHeight, int32_t rotation, _RECT desktop, _RECT source,
                   _RECT target, int32_t clientWidth, int32_t clientHeight) override;
  bool MouseInputWrite(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t extra) override;
  bool WriteAsRelativeTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) override;
  bool WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) override;

 private:
  // Includes the display size, as the mouse reports do not carry one.
  ALInputGeometry m_Geometry;
};
