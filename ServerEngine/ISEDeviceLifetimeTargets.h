#pragma once
// What the device lifetimes act on: the device controller's plug and unplug
// operations and two questions about the connected displays. The controller
// and the display list answer them; tests use recording fakes.
#include <cstdint>
#include <string>

class ItsviewServerCommServiceDesktop;
class SEDisplayMonitorSection;
class SEDeviceEvents;
template <class S, class V>
class SEListCommServices;

using SEListCommServicesDesktop = SEListCommServices<ItsviewServerCommServiceDesktop, SEDisplayMonitorSection>;

class ISEDeviceLifetimeController {
 public:
  virtual ~ISEDeviceLifetimeController() = default;

  virtual bool IsInitialized() = 0;
  virtual bool DisplayAdapterPlug(uint64_t value1, uint64_t value2, const std::wstring& adapterName, uint64_t value3,
                                  bool fullHardwareId) = 0;
  // Outs may be null; they are written only when the monitor is found.
  virtual bool DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t* reserved, int32_t* serial,
                                     int32_t* connectorIndex, bool* visible) = 0;
  virtual bool DisplayMonitorPlug(const std::wstring& monitorName, ItsviewServerCommServiceDesktop* desktop,
                                  SEListCommServicesDesktop* displayList, SEDeviceEvents* events, int32_t* error) = 0;
  virtual bool DisplayMonitorUnplug(const std::wstring& monitorName) = 0;
  virtual bool KeyboardPlug() = 0;
  virtual bool KeyboardIsPlugged() = 0;
  virtual bool KeyboardUnplug() = 0;
  virtual bool MousePlug() = 0;
  virtual bool MouseIsPlugged() = 0;
  virtual bool MouseUnplug() = 0;
};

class ISEDeviceLifetimeDisplays {
 public:
  virtual ~ISEDeviceLifetimeDisplays() = default;

  virtual uint32_t CountItemsGet() = 0;
  // Whether a listed display service still shows this monitor name.
  virtual bool DisplayMonitorShown(const std::wstring& monitorName) = 0;
};
