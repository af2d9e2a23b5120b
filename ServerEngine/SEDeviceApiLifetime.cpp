/*
 * Plugs devices on demand and keeps a map of pending unplugs, each holding a lifetime and a start
 * time in clock milliseconds. The PlugMissing calls ask the controller what is absent, plug it and
 * drop the pending entry of that name; the ExpiryStart calls add entries once the displays no
 * longer need the device. ExpiryNextGet tells how long until the nearest entry is due, and
 * UnplugExpired takes the due entries out and unplugs their devices. Whether a device is plugged
 * is not remembered here but asked of the controller.
 */
#include "SEDeviceApiLifetime.h"

#include "ItsviewLibServerEvents.h"
#include "SEUtil.h"

namespace {

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return SEUtilStringEqualNoCase(a.c_str(), a.size(), b.c_str(), b.size());
}

}  // namespace

SEDeviceApiLifetime::SEDeviceApiLifetime() : SEDeviceApiLifetime(SEUtilSteadyClockMsGet) {}

SEDeviceApiLifetime::SEDeviceApiLifetime(Clock clock)
    : m_NameHidKeyboardShared(L"HidKeyboardShared"), m_NameMouseShared(L"MouseShared"), m_Clock(clock) {}

SEDeviceApiLifetime::~SEDeviceApiLifetime() = default;

bool SEDeviceApiLifetime::PlugMissingDisplayAdapter(ISEDeviceLifetimeController& controller, uint64_t value1,
                                                    uint64_t value2, const std::wstring& adapterName,
                                                    bool fullHardwareId) {
  bool ok = true;
  if (!controller.IsInitialized() && !controller.DisplayAdapterPlug(value1, value2, adapterName, 0, fullHardwareId)) {
    SEUtilDebugTrace(
        SE_TRACE_FAILURE,
        L"SEDeviceApiLifetime::PlugMissingDisplayAdapter failed! DeviceApiController.DisplayAdapterPlug\n");
    ok = false;
  }
  // Whatever could not be plugged has nothing left to unplug either.
  ExpiryCancel_(adapterName, ExpiryKind::Shared);
  return ok;
}

bool SEDeviceApiLifetime::PlugMissingDisplayMonitor(ISEDeviceLifetimeController& controller,
                                                    const std::wstring& monitorName,
                                                    ItsviewServerCommServiceDesktop* desktop,
                                                    SEListCommServicesDesktop* displayList, SEDeviceEvents* events,
                                                    int32_t* error) {
  int32_t ignored = 0;
  // A null error is redirected to a local, so the reset below and the controller always have
  // somewhere to write.
  if (!error) error = &ignored;
  *error = 0;
  bool ok = true;
  // With four null outputs the info call serves purely as a test for presence; the plug runs only
  // when it returns false.
  if (!controller.DisplayMonitorInfoGet(monitorName, nullptr, nullptr, nullptr, nullptr) &&
      !controller.DisplayMonitorPlug(monitorName, desktop, displayList, events, error)) {
    SEUtilDebugTrace(
        SE_TRACE_FAILURE,
        L"SEDeviceApiLifetime::PlugMissingDisplayMonitor failed! DeviceApiController.DisplayMonitorPlug %s\n",
        SEUtilWideToUtf8(monitorName.c_str()).c_str());
    ok = false;
  }
  ExpiryCancel_(monitorName, ExpiryKind::Monitor);
  return ok;
}

bool SEDeviceApiLifetime::PlugMissingInput(ISEDeviceLifetimeController& controller, int32_t* error) {
  bool ok = true;
  // Keyboard and mouse are tried independently: a failed keyboard does not keep the mouse from
  // being plugged, but either failure makes the result false.
  if (!controller.KeyboardIsPlugged() && !controller.KeyboardPlug()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiLifetime::PlugMissingInput failed! DeviceApiController.KeyboardPlug\n");
    ok = false;
  }
  if (!controller.MouseIsPlugged() && !controller.MousePlug()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiLifetime::PlugMissingInput failed! DeviceApiController.MousePlug\n");
    ok = false;
  }
  // Written on failure alone; on success the caller's value stays as it was, unlike in the monitor
  // call, which resets it to 0.
  if (!ok && error) *error = SE_GUI_BUBBLE_INPUT_PLUG_FAILED;
  ExpiryCancel_(m_NameHidKeyboardShared, ExpiryKind::Shared);
  ExpiryCancel_(m_NameMouseShared, ExpiryKind::Shared);
  return ok;
}

void SEDeviceApiLifetime::ExpiryStartDisplayMonitor(ISEDeviceLifetimeDisplays& displays,
                                                    const std::wstring& monitorName, uint32_t lifetime) {
  if (displays.DisplayMonitorShown(monitorName)) return;
  // A pending expiry keeps its first start time.
  if (m_Expiring.emplace(ExpiryKey{monitorName, ExpiryKind::Monitor}, Expiry{lifetime, m_Clock()}).second)
    ExpiryTrace_();
}

void SEDeviceApiLifetime::ExpiryStartInput(ISEDeviceLifetimeDisplays& displays, uint32_t lifetime) {
  if (displays.CountItemsGet() != 0) return;
  const uint32_t now = m_Clock();
  // Assignment overwrites a pending entry, so a repeated call restarts the countdown. With
  // lifetime 5000, starts at 1000 and 3000 make the input due at 8000; a monitor started the same
  // way stays due at 6000.
  m_Expiring[ExpiryKey{m_NameHidKeyboardShared, ExpiryKind::Shared}] = Expiry{lifetime, now};
  m_Expiring[ExpiryKey{m_NameMouseShared, ExpiryKind::Shared}] = Expiry{lifetime, now};
  ExpiryTrace_();
}

void SEDeviceApiLifetime::UnplugExpired(ISEDeviceLifetimeController& controller) {
  ExpiryKey key;
  while (ExpiredFirstGet_(key)) {
    const auto& [name, kind] = key;
    // The entry goes before the unplug is tried, so a failure is traced but not retried, and the
    // loop ends even if every unplug fails. The name refers to the local key, not to the map, and
    // stays valid after the erase.
    ExpiryCancel_(name, kind);
    if (kind == ExpiryKind::Monitor ? controller.DisplayMonitorUnplug(name) : SharedUnplug_(controller, name)) continue;
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiLifetime::UnplugExpired %s failed!\n",
                     SEUtilWideToUtf8(name.c_str()).c_str());
  }
  ExpiryTrace_();
}

// False means the name matches neither shared device; the results of the unplug calls themselves
// are not passed on.
bool SEDeviceApiLifetime::SharedUnplug_(ISEDeviceLifetimeController& controller, const std::wstring& name) const {
  if (EqualNoCase(name, m_NameHidKeyboardShared))
    controller.KeyboardUnplug();
  else if (EqualNoCase(name, m_NameMouseShared))
    controller.MouseUnplug();
  else
    return false;
  return true;
}

bool SEDeviceApiLifetime::ExpiryNextGet(uint32_t* milliseconds) const {
  if (m_Expiring.empty()) return false;
  const uint32_t now = m_Clock();
  uint32_t next = UINT32_MAX;
  for (const auto& [name, expiry] : m_Expiring) {
    const uint32_t elapsed = Elapsed_(expiry, now);
    // An overdue entry counts as 0, since the unsigned subtraction would wrap: lifetime 5000 with
    // 1200 elapsed leaves 3800, but with 5200 elapsed it would give 4294967096.
    const uint32_t remaining = elapsed >= expiry.Lifetime ? 0 : expiry.Lifetime - elapsed;
    if (remaining < next) next = remaining;
  }
  if (milliseconds) *milliseconds = next;
  return true;
}

// Gives each pending entry its full lifetime again from one clock reading; nothing is added or
// removed.
void SEDeviceApiLifetime::ExpiryRestartAll() {
  const uint32_t now = m_Clock();
  for (auto& entry : m_Expiring) entry.second.TimeStarted = now;
}

void SEDeviceApiLifetime::ExpiryCancel_(const std::wstring& name, ExpiryKind kind) {
  m_Expiring.erase(ExpiryKey{name, kind});
}

// Returns the first due entry in key order, not the one overdue longest. A lifetime of 0 is due at
// once, and the key is left untouched when nothing is due.
bool SEDeviceApiLifetime::ExpiredFirstGet_(ExpiryKey& key) const {
  const uint32_t now = m_Clock();
  for (const auto& [entry, expiry] : m_Expiring) {
    if (Elapsed_(expiry, now) >= expiry.Lifetime) {
      key = entry;
      return true;
    }
  }
  return false;
}

void SEDeviceApiLifetime::ExpiryTrace_() const {
  if ((SEUtilDebugLevelGet() & SE_TRACE_EXPIRY) == 0) return;
  SEUtilDebugTrace(SE_TRACE_EXPIRY, L"--- SEDeviceApiLifetime EXPIRING ---\n");
  for (const auto& [key, expiry] : m_Expiring)
    SEUtilDebugTrace(SE_TRACE_EXPIRY, L"   %s Lifetime:%dms TimeExpiryStarted:%d\n",
                     SEUtilWideToUtf8(key.first.c_str()).c_str(), static_cast<int>(expiry.Lifetime),
                     static_cast<int>(expiry.TimeStarted));
  SEUtilDebugTrace(SE_TRACE_EXPIRY, L"--- \n\n");
}
