#pragma once
// Chooses the adapter connector of a monitor so that a returning viewer gets
// its old connector (and with it the same display serial and arrangement).
#include <cstdint>
#include <string>

class IkorvidApi;
class SEListDisplayMonitors;

class SEDisplayMonitorConnectorEnumerator {
 public:
  static bool AdapterConnectorIndexAssign(const std::wstring& monitorName, IkorvidApi* api, SEListDisplayMonitors& list,
                                          int32_t* connectorIndex);
  // Bounds the takeover of a connector stored for another viewer; set by
  // every successful adapter plug.
  static void MonitorCountMaxSet(uint32_t count);
};
