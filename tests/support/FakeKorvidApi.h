#pragma once
// Recording stand-ins of the two driver-kit objects and the input sinks they
// hand to devices, for tests of the engine's device controller. They behave
// like the display and input layer's lists: monitors by connector index
// (serial = connector index + 256), devices by kind, sinks and PnP states set
// on plug and unplug. Main-loop thread only; the two events let another
// thread wait for an unplug.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "IkorvidApi.h"
#include "PLSEventManualReset.h"

class FakeInputSink : public ItvkitDeviceInputDataSink {
 public:
  void GeometrySet(int32_t rotation, _RECT desktop, _RECT source, _RECT target, int32_t clientWidth,
                   int32_t clientHeight) override;
  bool TouchContactsWrite(const PLGuid& guid, uint8_t count, const HidTouchContact* contacts, uint32_t timestampMs,
                          uint32_t displayWidth, uint32_t displayHeight) override;
  bool PenInputWrite(const PLGuid& guid, bool inContact, bool barrelButton, bool eraser, bool inRange,
                     uint32_t displayWidth, uint32_t displayHeight, float x, float y, float pressure, float tilt1,
                     float tilt2) override;
  bool KeyboardInputWrite(const PLGuid& guid, uint16_t virtualKey, int32_t scanCode, uint32_t flags) override;

  std::vector<std::string> calls;
  std::vector<HidTouchContact> lastContacts;
  bool result = true;
};

class FakeMouseSink : public ItvkitDeviceMouseDataSink {
 public:
  void GeometrySetOrigin(int32_t width, int32_t height, int32_t rotation, _RECT desktop, ALPoint origin) override;
  void GeometrySet(int32_t displayWidth, int32_t displayHeight, int32_t rotation, _RECT desktop, _RECT source,
                   _RECT target, int32_t clientWidth, int32_t clientHeight) override;
  bool MouseInputWrite(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t extra) override;
  bool WriteAsRelativeTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) override;
  bool WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) override;

  std::vector<std::string> calls;
};

class FakeKorvidApi : public IkorvidApi {
 public:
  bool Initialize(uint32_t reserved, uint32_t traceLevel, PLTraceSink sink, const void* adapterDescriptor) override;
  bool InitializeLegacy() override { return false; }
  void DisplayMonitorDisconnectAll(int32_t mode) override;
  bool DisplayMonitorConnect() override { return false; }
  bool DisplayMonitorConnect2(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex,
                              uint64_t timing, uint32_t connectFlags) override;
  // Like the layer: the monitor hears OnDisconnected before it is unlisted.
  void DisplayMonitorDisconnect(IkorvidApiDisplayMonitorInstance* instance, int32_t mode) override;
  void Deinitialize() override { calls.push_back("Deinitialize"); }
  IkorvidApiDisplayMonitorInstance* DisplayMonitorGet(uint32_t index, int32_t* connectorIndex, int32_t* secondIndex,
                                                      uint64_t* reserved) override;
  uint32_t Reserved1() override { return 0; }
  bool DisconnectModeGet() override { return false; }
  void Reserved2() override {}
  uint32_t Reserved3() override { return 0; }

  // The monitor connected at the connector, or null.
  IkorvidApiDisplayMonitorInstance* AtConnector(int32_t connectorIndex) const;

  std::vector<std::string> calls;
  std::map<int32_t, IkorvidApiDisplayMonitorInstance*> monitors;  // by connector index
  bool initializeResult = true;
  bool connectResult = true;
  uint64_t lastTiming = 0;
  uint32_t lastConnectFlags = 0;
  PLSEventManualReset disconnected{false};  // set by every monitor disconnect
};

class FakeKorvidApi2 : public IkorvidApi2 {
 public:
  // Records "Initialize(<bus hardware id>,<bus name>)".
  bool Initialize(uint32_t v1, uint32_t v2, const wchar_t* busHardwareId, const wchar_t* busName, uint32_t v5,
                  uint32_t traceLevel, PLTraceSink sink) override;
  void Deinitialize() override { calls.push_back("Deinitialize"); }
  uint32_t Reserved1() override { return 0; }
  bool DeviceUnplug(ItvkitDeviceBase* device) override;
  ItvkitDeviceBase* DeviceGet(uint32_t, bool, bool, bool, bool, bool) override { return nullptr; }
  bool DeviceHidPlug(ItvkitDeviceBase* device) override;
  bool DeviceHidUnplug(ItvkitDeviceBase* device) override;
  ItvkitDeviceBase* DeviceHidGet(uint32_t index, bool touch, bool pen, bool keyboard) override;
  bool DeviceMousePlug(ItvkitDeviceBase* device) override;
  bool DeviceMouseUnplug(ItvkitDeviceBase* device) override;
  uint32_t Reserved2() override { return 0; }
  void Reserved3() override {}
  uint32_t Reserved4() override { return 0; }

  size_t CountOf(int32_t deviceType) const;

  std::vector<std::string> calls;
  std::vector<ItvkitDeviceBase*> hid;  // plug order
  ItvkitDeviceBase* mouse = nullptr;
  FakeInputSink inputSink;
  FakeMouseSink mouseSink;
  bool plugResult = true;
  bool unplugResult = true;
  bool start = true;  // plugged devices reach PNPSTATE_STARTED
  PLSEventManualReset mouseUnplugged{false};
};
