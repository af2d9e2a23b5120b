/*
 * Forwards monitor connect, disconnect and lookup calls to one shared list of monitor threads.
 * Connecting first settles on a free connector index and then inserts the instance into the list;
 * the other calls address a monitor by its instance, by its position, or all at once. The two
 * deprecated entry points only trace a failure and return false. korvidApiGet hands out the one
 * object that holds this state.
 */
#include "ALApiHighLevel.h"

#include "ALUtilDebugTrace.h"

bool ALApiHighLevel::Initialize(uint32_t, uint32_t traceLevel, PLTraceSink sink, const void*) {
  ALUtilDebugLevelSet(traceLevel, sink);
  return true;
}

bool ALApiHighLevel::InitializeLegacy() {
  ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALWindowHidden::Initialize failed! Deprecated method\n");
  return false;
}

void ALApiHighLevel::DisplayMonitorDisconnectAll(int32_t mode) { m_ListThreadMonitors.TerminateAll(mode); }

bool ALApiHighLevel::DisplayMonitorConnect() {
  ALUtilDebugTrace(AL_TRACE_FAILURE,
                   L"ALWindowHidden::DisplayMonitorConnect failed! Deprecated method - Use DisplayMonitorConnect2 "
                   L"instead\n");
  return false;
}

bool ALApiHighLevel::DisplayMonitorConnect2(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex,
                                            uint64_t timing, uint32_t connectFlags) {
  int32_t index = adapterConnectorIndex;
  // The requested index is kept if free; otherwise the lowest free one from 0 up is taken. With 0
  // and 2 in use, a request for 2 ends up at 1.
  if (!m_ListThreadMonitors.ConnectorIndexFree(index)) {
    index = 0;
    while (!m_ListThreadMonitors.ConnectorIndexFree(index)) ++index;
  }
  const bool inserted = m_ListThreadMonitors.Insert(instance, index, timing, connectFlags, m_Manager);
  if (!inserted)
    ALUtilDebugTrace(
        AL_TRACE_FAILURE,
        L"ALWindowHidden::DisplayMonitorConnect2 failed! m_ListThreadMonitors.Insert AdapterConnectorIndex:%d\n",
        index);
  return inserted;
}

void ALApiHighLevel::DisplayMonitorDisconnect(IkorvidApiDisplayMonitorInstance* instance, int32_t mode) {
  m_ListThreadMonitors.TerminateByDeviceHandle(instance, mode);
}

IkorvidApiDisplayMonitorInstance* ALApiHighLevel::DisplayMonitorGet(uint32_t index, int32_t* connectorIndex,
                                                                    int32_t* secondIndex, uint64_t* reserved) {
  // Defaults go in before the lookup, so an output that Get leaves alone reads 0 or -1 instead of
  // stale caller data.
  if (reserved) *reserved = 0;
  if (connectorIndex) *connectorIndex = -1;
  if (secondIndex) *secondIndex = -1;
  return m_ListThreadMonitors.Get(index, connectorIndex, secondIndex);
}

IkorvidApi* korvidApiGet() {
  // Built on the first call and shared by all callers, who must not delete it.
  static ALApiHighLevel api;
  return &api;
}
