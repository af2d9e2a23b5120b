/*
 * Holds one set of pending expiries together with the controller and display list they act on,
 * behind an interface whose calls need neither as an argument.
 */
#pragma once
// The device lifetimes bound to the main loop's device controller and display
// list, as the loop drives them.
#include "ISEDeviceApiLifetime.h"
#include "SEDeviceApiLifetime.h"

class SEListCommServicesDisplay;

class SEDeviceApiLifetimeBinding : public ISEDeviceApiLifetime {
 public:
  SEDeviceApiLifetimeBinding(ISEDeviceLifetimeController& controller, SEListCommServicesDisplay& displayList);

  bool PlugMissingDisplayAdapter(uint64_t value1, uint64_t value2, const std::wstring& adapterName,
                                 bool fullHardwareId) override;
  bool PlugMissingDisplayMonitor(const std::wstring& monitorName, ItsviewServerCommServiceDesktop* desktop,
                                 SEDeviceEvents* events, int32_t* error) override;
  bool PlugMissingInput(int32_t* error) override;
  void ExpiryStartDisplayMonitor(const std::wstring& monitorName, uint32_t lifetime) override;
  void ExpiryStartInput(uint32_t lifetime) override;
  void UnplugExpired() override;
  bool ExpiryNextGet(uint32_t* milliseconds) override;
  void ExpiryRestartAll() override;

 private:
  // Owned by value, so pending expiries vanish with this object and its destruction unplugs
  // nothing.
  SEDeviceApiLifetime m_Lifetime;
  // Not owned, and as a reference it cannot be rebound: a different controller or list needs a new
  // binding, which starts with no expiries pending.
  ISEDeviceLifetimeController& m_Controller;
  SEListCommServicesDisplay& m_DisplayList;
};
