/*
 * Declares two abstract interfaces and one getter function for each, so callers work through base
 * pointers and need not know the implementing classes. In both, Initialize takes a trace level and
 * a sink and has Deinitialize as its counterpart; the other calls connect, look up and disconnect
 * monitors, or plug, look up and unplug devices. Apart from the destructors every member is pure
 * virtual, so an implementation must override the reserved ones too before it can be instantiated.
 */
#pragma once
// The two driver-kit API objects the engine is handed: monitors (IkorvidApi)
// and input devices (IkorvidApi2).
#include <cstdint>

#include "IkorvidApiDisplayMonitorInstance.h"
#include "ItvkitDevice.h"
#include "PLTrace.h"

class IkorvidApi {
 public:
  // Virtual, so that deleting an object through this base type runs the destructor of the
  // implementation.
  virtual ~IkorvidApi() = default;
  virtual bool Initialize(uint32_t reserved, uint32_t traceLevel, PLTraceSink sink, const void* adapterDescriptor) = 0;
  virtual bool InitializeLegacy() = 0;
  virtual void DisplayMonitorDisconnectAll(int32_t mode) = 0;
  virtual bool DisplayMonitorConnect() = 0;
  virtual bool DisplayMonitorConnect2(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex,
                                      uint64_t timing, uint32_t connectFlags) = 0;
  virtual void DisplayMonitorDisconnect(IkorvidApiDisplayMonitorInstance* instance, int32_t mode) = 0;
  virtual void Deinitialize() = 0;
  virtual IkorvidApiDisplayMonitorInstance* DisplayMonitorGet(uint32_t index, int32_t* connectorIndex,
                                                              int32_t* secondIndex, uint64_t* reserved) = 0;
  // Reserved members take up places in the virtual table like the others. Removing or moving one
  // shifts those after it, so callers and implementations must be built against the same order.
  virtual uint32_t Reserved1() = 0;
  virtual bool DisconnectModeGet() = 0;
  virtual void Reserved2() = 0;
  virtual uint32_t Reserved3() = 0;
};

class IkorvidApi2 {
 public:
  virtual ~IkorvidApi2() = default;
  // The virtual bus's hardware id and name are valid only during the call.
  virtual bool Initialize(uint32_t v1, uint32_t v2, const wchar_t* busHardwareId, const wchar_t* busName, uint32_t v5,
                          uint32_t traceLevel, PLTraceSink sink) = 0;
  virtual void Deinitialize() = 0;
  virtual uint32_t Reserved1() = 0;
  virtual bool DeviceUnplug(ItvkitDeviceBase* device) = 0;
  virtual ItvkitDeviceBase* DeviceGet(uint32_t index, bool k1, bool k2, bool k3, bool k4, bool k5) = 0;
  virtual bool DeviceHidPlug(ItvkitDeviceBase* device) = 0;
  virtual bool DeviceHidUnplug(ItvkitDeviceBase* device) = 0;
  virtual ItvkitDeviceBase* DeviceHidGet(uint32_t index, bool touch, bool pen, bool keyboard) = 0;
  virtual bool DeviceMousePlug(ItvkitDeviceBase* device) = 0;
  virtual bool DeviceMouseUnplug(ItvkitDeviceBase* device) = 0;
  virtual uint32_t Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual uint32_t Reserved4() = 0;
};

IkorvidApi* korvidApiGet();
IkorvidApi2* korvidApi2Get();
