#pragma once
// Decides when virtual devices are plugged and unplugged: plugged the moment a
// viewer needs them, unplugged only once their lifetime has run out after the
// last user left, so that a quick reconnect finds them still in place.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ISEDeviceLifetimeTargets.h"

class SEDeviceApiLifetime {
 public:
  using Clock = uint32_t (*)();

  SEDeviceApiLifetime();
  // Tests drive time through their own millisecond clock.
  explicit SEDeviceApiLifetime(Clock clock);
  ~SEDeviceApiLifetime();
  SEDeviceApiLifetime(const SEDeviceApiLifetime&) = delete;
  SEDeviceApiLifetime& operator=(const SEDeviceApiLifetime&) = delete;

  bool PlugMissingDisplayAdapter(ISEDeviceLifetimeController& controller, uint64_t value1, uint64_t value2,
                                 const std::wstring& adapterName, bool fullHardwareId);
  bool PlugMissingDisplayMonitor(ISEDeviceLifetimeController& controller, const std::wstring& monitorName,
                                 ItsviewServerCommServiceDesktop* desktop, SEListCommServicesDesktop* displayList,
                                 SEDeviceEvents* events, int32_t* error);
  bool PlugMissingInput(ISEDeviceLifetimeController& controller, int32_t* error);

  void ExpiryStartDisplayMonitor(ISEDeviceLifetimeDisplays& displays, const std::wstring& monitorName,
                                 uint32_t lifetime);
  void ExpiryStartInput(ISEDeviceLifetimeDisplays& displays, uint32_t lifetime);
  void UnplugExpired(ISEDeviceLifetimeController& controller);
  // False when nothing is pending; otherwise the time to the nearest expiry.
  bool ExpiryNextGet(uint32_t* milliseconds) const;
  void ExpiryRestartAll();

 private:
  // A viewer names its own monitor and may pick a shared device's or the
  // adapter's name, so the two kinds of expiry never share an entry.
  enum class ExpiryKind { Monitor, Shared };
  // Ordered by name first: entries expire in the order of their names.
  using ExpiryKey = std::pair<std::wstring, ExpiryKind>;
  struct Expiry {
    uint32_t Lifetime;
    uint32_t TimeStarted;
  };

  void ExpiryCancel_(const std::wstring& name, ExpiryKind kind);
  bool ExpiredFirstGet_(ExpiryKey& key) const;
  // Whether the name is a shared device's; it is unplugged then.
  bool SharedUnplug_(ISEDeviceLifetimeController& controller, const std::wstring& name) const;
  void ExpiryTrace_() const;
  // Unsigned 32-bit difference, so a wrap of the clock does no harm.
  uint32_t Elapsed_(const Expiry& expiry, uint32_t now) const { return now - expiry.TimeStarted; }

  const std::wstring m_NameHidKeyboardShared;
  const std::wstring m_NameMouseShared;
  std::map<ExpiryKey, Expiry> m_Expiring;
  Clock m_Clock;
};
