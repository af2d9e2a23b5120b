/*
 * Declares the object that owns the device lists, the mouse slot and the two data sinks that
 * plugged devices report to. The general device calls are stubs; the HID and mouse calls do the
 * work.
 */
#pragma once
// The input-device half of the driver-kit API: device lists and data sinks.
#include "ALDeviceDataSinks.h"
#include "ALListDevices.h"
#include "IkorvidApi.h"

class ALApiHighLevel2 : public IkorvidApi2 {
 public:
  bool Initialize(uint32_t v1, uint32_t v2, const wchar_t* busHardwareId, const wchar_t* busName, uint32_t v5,
                  uint32_t traceLevel, PLTraceSink sink) override;
  // Unplugs nothing, so devices stay listed until each one is unplugged.
  void Deinitialize() override {}
  uint32_t Reserved1() override { return 0; }
  bool DeviceUnplug(ItvkitDeviceBase*) override { return false; }
  ItvkitDeviceBase* DeviceGet(uint32_t, bool, bool, bool, bool, bool) override { return nullptr; }
  bool DeviceHidPlug(ItvkitDeviceBase* device) override;
  bool DeviceHidUnplug(ItvkitDeviceBase* device) override;
  ItvkitDeviceBase* DeviceHidGet(uint32_t index, bool touch, bool pen, bool keyboard) override;
  bool DeviceMousePlug(ItvkitDeviceBase* device) override;
  bool DeviceMouseUnplug(ItvkitDeviceBase* device) override;
  uint32_t Reserved2() override { return 0; }
  void Reserved3() override {}
  uint32_t Reserved4() override { return 0; }

 private:
  ALListDevices* ListHidGet_(int32_t deviceType);

  // Plugged devices are given the addresses of these two sinks, so the sinks must outlive every
  // device that still reports.
  ALDeviceInputDataSink m_InputDataSink;
  ALDeviceMouseDataSink m_MouseDataSink;
  ALListDevices m_ListTouch;
  ALListDevices m_ListPen;
  ALListDevices m_ListKeyboard;
  // Null means that no mouse is plugged. The class never deletes the device.
  ItvkitDeviceBase* m_pDeviceMouse = nullptr;
};
