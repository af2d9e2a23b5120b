/*
 * Picks a connector index for a monitor name in three steps: the one stored for that name, then a
 * free one, then one stored for another name but not in use. The settings keep the assignments,
 * while the list of plugged monitors tells which indexes are busy. The last step depends on the
 * maximum set through MonitorCountMaxSet.
 */
#include "SEDisplayMonitorConnectorEnumerator.h"

#include <atomic>

#include "PLSSettingsServerDisplay.h"
#include "SEListDisplayMonitors.h"
#include "SEUtil.h"

namespace {

constexpr int32_t kAdapter = 0;
// Atomic, so it can be set and read on different threads. While it is 0 the takeover loop does not
// run.
std::atomic<uint32_t> g_MonitorCountMax{0};

}  // namespace

void SEDisplayMonitorConnectorEnumerator::MonitorCountMaxSet(uint32_t count) { g_MonitorCountMax.store(count); }

// Writes connectorIndex on success alone; after false the caller's value is unchanged.
bool SEDisplayMonitorConnectorEnumerator::AdapterConnectorIndexAssign(const std::wstring& monitorName, IkorvidApi* api,
                                                                      SEListDisplayMonitors& list,
                                                                      int32_t* connectorIndex) {
  if (monitorName.empty()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDisplayMonitorConnectorEnumerator::AdapterConnectorIndexAssign failed! Invalid parameter\n");
    return false;
  }
  if (!PLSSettingsServerDisplay::ConnectorsAdapterCreate(kAdapter)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDisplayMonitorConnectorEnumerator::AdapterConnectorIndexAssign failed! "
                     L"PLSSettingsServerDisplay::AdapterConnectorEnumeratorCreate\n");
    return false;
  }
  uint32_t index = 0;
  // The order matters: a free connector is assigned just when the name has none stored, so a
  // returning name keeps its own.
  if (PLSSettingsServerDisplay::ConnectorFind(kAdapter, monitorName, index) ||
      PLSSettingsServerDisplay::ConnectorAssignFree(kAdapter, monitorName, index)) {
    *connectorIndex = static_cast<int32_t>(index);
    return true;
  }
  // Every connector is remembered for someone else: take the lowest one no
  // plugged monitor uses.
  const int32_t countMax = static_cast<int32_t>(g_MonitorCountMax.load());
  for (int32_t i = 0; i < countMax; ++i) {
    // With a maximum of 4 and monitors on 0 and 1, index 2 is tried first. If storing the name
    // there fails, 3 follows.
    if (list.DisplayMonitorFindByConnectorIndex(api, i)) continue;
    if (PLSSettingsServerDisplay::ConnectorClientSet(kAdapter, monitorName, i)) {
      *connectorIndex = i;
      return true;
    }
  }
  return false;
}
