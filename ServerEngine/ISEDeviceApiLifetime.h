#pragma once
// The device lifetimes as the main loop uses them, already bound to the loop's
// device controller and display list.
#include <cstdint>
#include <string>

class ItsviewServerCommServiceDesktop;
class SEDeviceEvents;

class ISEDeviceApiLifetime {
 public:
  virtual ~ISEDeviceApiLifetime() = default;

  virtual bool PlugMissingDisplayAdapter(uint64_t value1, uint64_t value2, const std::wstring& adapterName,
                                         bool fullHardwareId) = 0;
  // error receives the monitor plug code (GUI-bubble code) on failure.
  virtual bool PlugMissingDisplayMonitor(const std::wstring& monitorName, ItsviewServerCommServiceDesktop* desktop,
                                         SEDeviceEvents* events, int32_t* error) = 0;
  virtual bool PlugMissingInput(int32_t* error) = 0;
  virtual void ExpiryStartDisplayMonitor(const std::wstring& monitorName, uint32_t lifetime) = 0;
  virtual void ExpiryStartInput(uint32_t lifetime) = 0;
  virtual void UnplugExpired() = 0;
  // False when nothing is pending; otherwise the time to the next expiry.
  virtual bool ExpiryNextGet(uint32_t* milliseconds) = 0;
  virtual void ExpiryRestartAll() = 0;
};
