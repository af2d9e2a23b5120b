/*
 * Creates virtual monitors, connects them through the display layer and finds or removes them
 * again. No list is kept here: each look-up walks the layer's own listing by index from 0 until it
 * returns null. Inserting first picks a free connector index and then connects; removing
 * disconnects first and touches the object only afterwards. Once connected, a monitor is reachable
 * only through the layer, which is how RemoveAll finds what it has to delete.
 */
#include "SEListDisplayMonitors.h"

#include "IkorvidApi.h"
#include "SEDeviceDisplayMonitor.h"
#include "SEDisplayMonitorConnectorEnumerator.h"
#include "SEUtil.h"

namespace {

constexpr uint32_t kFrameQuietTimeDefaultMs = 150;
constexpr uint64_t kTimingLow = 10000;
constexpr uint32_t kConnectFlagsSwitchOff = 0x10000;

struct MonitorEntry {
  SEDeviceDisplayMonitor* monitor = nullptr;
  int32_t connectorIndex = -1;
  int32_t serial = -1;
  uint64_t reserved = 0;
};

// The first listed monitor the predicate accepts; a null monitor past the end.
template <class Predicate>
MonitorEntry MonitorWalk(IkorvidApi* api, Predicate accept) {
  // The layer is not asked for a count; the first null it returns ends the walk and doubles as the
  // result of a failed search.
  for (uint32_t index = 0;; ++index) {
    MonitorEntry entry;
    entry.monitor = static_cast<SEDeviceDisplayMonitor*>(
        api->DisplayMonitorGet(index, &entry.connectorIndex, &entry.serial, &entry.reserved));
    if (!entry.monitor || accept(entry)) return entry;
  }
}

}  // namespace

SEListDisplayMonitors::SEListDisplayMonitors(SEThreadFrameProcessorDisplayCreator frameProcessorCreator)
    : m_FrameProcessorCreator(std::move(frameProcessorCreator)) {}

bool SEListDisplayMonitors::Insert(IkorvidApi* api, const std::wstring& monitorName,
                                   SEListCommServicesDesktop* displayList, SEDeviceEvents* events, bool connectFlagA,
                                   SEMonitorResolutions resolutions, bool connectFlagB) {
  auto* monitor =
      new SEDeviceDisplayMonitor(monitorName, displayList, events,
                                 m_FrameProcessorCreator ? m_FrameProcessorCreator(monitorName, displayList) : nullptr);
  monitor->SetMonitorDescription(resolutions.count, resolutions.widths, resolutions.heights,
                                 resolutions.framesPerSecond);
  // The monitor made above belongs to this function until the connect succeeds. On failure it has
  // to be told and deleted here, since the layer does not list it and no later removal would find
  // it.
  if (!Insert(api, monitor, connectFlagA, connectFlagB)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEListDisplayMonitors::Insert failed! this->Insert\n");
    monitor->OnDisconnected();
    delete monitor;
    return false;
  }
  return true;
}

// On failure the monitor is neither notified nor deleted, so it stays with the caller; the other
// overload relies on this when it cleans up.
bool SEListDisplayMonitors::Insert(IkorvidApi* api, SEDeviceDisplayMonitor* monitor, bool connectFlagA,
                                   bool connectFlagB) {
  const std::wstring monitorName = monitor->MonitorNameGet();
  int32_t connectorIndex = 0;
  // Passes this list along with the api, and has to come before the connect, which needs the index
  // it assigns.
  if (!SEDisplayMonitorConnectorEnumerator::AdapterConnectorIndexAssign(monitorName, api, *this, &connectorIndex)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEListDisplayMonitors::Insert failed! AdapterConnectorIndexAssign %s\n",
                     SEUtilWideToUtf8(monitorName.c_str()).c_str());
    return false;
  }
  uint64_t quiet = FrameQuietTimeGet();
  if (quiet == 0) quiet = kFrameQuietTimeDefaultMs;
  // The quiet time fills the upper 32 bits and the fixed part the lower 32. With the default of
  // 150 (0x96) and 10000 (0x2710) the value is 0x0000009600002710. The quiet time is held in 64
  // bits so that the shift does not lose it.
  const uint64_t timing = (quiet << 32) | kTimingLow;
  // Flag A lands in bit 8, flag B in bit 24, and bit 16 is set in every case: with both flags true
  // the result is 0x01010100, with both false 0x00010000.
  const uint32_t connectFlags =
      (static_cast<uint32_t>(connectFlagB) << 24) | (static_cast<uint32_t>(connectFlagA) << 8) | kConnectFlagsSwitchOff;
  if (!api->DisplayMonitorConnect2(monitor, connectorIndex, timing, connectFlags)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEListDisplayMonitors::Insert failed! pApiHighLevel->DisplayMonitorConnect2 %s "
                     L"AdapterConnectorIndex:%d\n",
                     SEUtilWideToUtf8(monitorName.c_str()).c_str(), connectorIndex);
    return false;
  }
  return true;
}

SEDeviceDisplayMonitor* SEListDisplayMonitors::DisplayMonitorFind(IkorvidApi* api, const std::wstring& monitorName,
                                                                  uint64_t* reserved, int32_t* serial,
                                                                  int32_t* connectorIndex) {
  const MonitorEntry entry = MonitorWalk(api, [&](const MonitorEntry& e) {
    const std::wstring name = e.monitor->MonitorNameGet();
    return SEUtilStringEqualNoCase(name.c_str(), name.size(), monitorName.c_str(), monitorName.size());
  });
  // The outs are written on a miss as well, from the entry that ended the walk, so callers must
  // test the returned pointer before using them.
  if (reserved) *reserved = entry.reserved;
  if (serial) *serial = entry.serial;
  if (connectorIndex) *connectorIndex = entry.connectorIndex;
  return entry.monitor;
}

SEDeviceDisplayMonitor* SEListDisplayMonitors::DisplayMonitorFindByConnectorIndex(IkorvidApi* api,
                                                                                  int32_t connectorIndex) {
  return MonitorWalk(api, [&](const MonitorEntry& e) { return e.connectorIndex == connectorIndex; }).monitor;
}

uint32_t SEListDisplayMonitors::CountItemsGet(IkorvidApi* api) {
  uint32_t count = 0;
  MonitorWalk(api, [&](const MonitorEntry&) {
    ++count;
    // Refusing each entry drives the walk to the end of the listing, so the count covers all of
    // it.
    return false;
  });
  return count;
}

void SEListDisplayMonitors::DisplayMonitorRemove(IkorvidApi* api, SEDeviceDisplayMonitor* monitor, int32_t mode,
                                                 bool deleteIt) {
  // The layer joins the monitor thread before it returns.
  api->DisplayMonitorDisconnect(monitor, mode);
  // Must follow the disconnect: only when the monitor's thread has been joined can the object be
  // torn down without that thread still using it. With deleteIt false the object is left to the
  // caller.
  monitor->OnDisconnected();
  if (deleteIt) delete monitor;
}

bool SEListDisplayMonitors::RemoveAll(IkorvidApi* api, int32_t mode) {
  int32_t connectorIndex = 0, serial = 0;
  uint64_t reserved = 0;
  // Index 0 is asked for again each time, because a removal changes the listing and a rising index
  // would skip monitors. The loop relies on the disconnect taking the monitor out of the listing;
  // otherwise it would be handed a deleted object.
  while (auto* monitor =
             static_cast<SEDeviceDisplayMonitor*>(api->DisplayMonitorGet(0, &connectorIndex, &serial, &reserved)))
    DisplayMonitorRemove(api, monitor, mode, true);
  return true;
}
