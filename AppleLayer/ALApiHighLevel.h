/*
 * Declares the object behind the monitor calls, which owns the list of monitor threads and passes
 * it a manager handle on each connect. Several interface entries are inline stubs that do nothing
 * or return a fixed value.
 */
#pragma once
// The monitor half of the driver-kit API: one monitor thread per virtual monitor.
#include "ALListThreadsMonitor.h"
#include "IkorvidApi.h"

class ALApiHighLevel : public IkorvidApi {
 public:
  bool Initialize(uint32_t reserved, uint32_t traceLevel, PLTraceSink sink, const void* adapterDescriptor) override;
  bool InitializeLegacy() override;
  void DisplayMonitorDisconnectAll(int32_t mode) override;
  bool DisplayMonitorConnect() override;
  bool DisplayMonitorConnect2(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex,
                              uint64_t timing, uint32_t connectFlags) override;
  void DisplayMonitorDisconnect(IkorvidApiDisplayMonitorInstance* instance, int32_t mode) override;
  // Disconnects nothing: monitors are ended through DisplayMonitorDisconnect or
  // DisplayMonitorDisconnectAll.
  void Deinitialize() override {}
  IkorvidApiDisplayMonitorInstance* DisplayMonitorGet(uint32_t index, int32_t* connectorIndex, int32_t* secondIndex,
                                                      uint64_t* reserved) override;
  uint32_t Reserved1() override { return 0; }
  bool DisconnectModeGet() override { return false; }
  void Reserved2() override {}
  uint32_t Reserved3() override { return 0; }

 private:
  // Starts null and is passed to the list's Insert on each DisplayMonitorConnect2.
  VirtualDisplayManagerHandle m_Manager = nullptr;
  ALListThreadsMonitor m_ListThreadMonitors;
};
