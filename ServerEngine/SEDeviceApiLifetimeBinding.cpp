/*
 * Forwards each call to the lifetime logic and supplies the controller or the display list it
 * needs, so callers pass neither. The pending expiries live in the lifetime member, and the
 * results come back unchanged.
 */
#include "SEDeviceApiLifetimeBinding.h"

#include "SEListCommServicesDisplay.h"

// Both references are kept, not copied, so the controller and the list must outlive this object.
// The lifetime member is default constructed and therefore runs on the steady millisecond clock.
SEDeviceApiLifetimeBinding::SEDeviceApiLifetimeBinding(ISEDeviceLifetimeController& controller,
                                                       SEListCommServicesDisplay& displayList)
    : m_Controller(controller), m_DisplayList(displayList) {}

bool SEDeviceApiLifetimeBinding::PlugMissingDisplayAdapter(uint64_t value1, uint64_t value2,
                                                           const std::wstring& adapterName, bool fullHardwareId) {
  return m_Lifetime.PlugMissingDisplayAdapter(m_Controller, value1, value2, adapterName, fullHardwareId);
}

bool SEDeviceApiLifetimeBinding::PlugMissingDisplayMonitor(const std::wstring& monitorName,
                                                           ItsviewServerCommServiceDesktop* desktop,
                                                           SEDeviceEvents* events, int32_t* error) {
  // The list goes along by address for the plug itself; the expiry calls below use the same list
  // to ask what is still shown.
  return m_Lifetime.PlugMissingDisplayMonitor(m_Controller, monitorName, desktop, &m_DisplayList, events, error);
}

bool SEDeviceApiLifetimeBinding::PlugMissingInput(int32_t* error) {
  return m_Lifetime.PlugMissingInput(m_Controller, error);
}

void SEDeviceApiLifetimeBinding::ExpiryStartDisplayMonitor(const std::wstring& monitorName, uint32_t lifetime) {
  m_Lifetime.ExpiryStartDisplayMonitor(m_DisplayList, monitorName, lifetime);
}

void SEDeviceApiLifetimeBinding::ExpiryStartInput(uint32_t lifetime) {
  m_Lifetime.ExpiryStartInput(m_DisplayList, lifetime);
}

// Needs the controller alone: the display list is consulted when an expiry starts, not again when
// it runs out.
void SEDeviceApiLifetimeBinding::UnplugExpired() { m_Lifetime.UnplugExpired(m_Controller); }

bool SEDeviceApiLifetimeBinding::ExpiryNextGet(uint32_t* milliseconds) {
  return m_Lifetime.ExpiryNextGet(milliseconds);
}

void SEDeviceApiLifetimeBinding::ExpiryRestartAll() { m_Lifetime.ExpiryRestartAll(); }
