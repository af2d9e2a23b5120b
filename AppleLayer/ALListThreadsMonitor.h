/*
 * Owns the ALThreadMonitor objects from a successful Insert until one of the terminate calls, or
 * the destructor, stops and deletes them.
 */
#pragma once
// The monitor threads of the virtual monitors, in insertion order.
#include <cstdint>
#include <vector>

#include "ALThreadMonitor.h"
#include "PLSLockLightWeight.h"

class ALListThreadsMonitor {
 public:
  ALListThreadsMonitor() = default;
  ~ALListThreadsMonitor();

  bool Insert(IkorvidApiDisplayMonitorInstance* instance, int32_t connectorIndex, uint64_t timing,
              uint32_t connectFlags, VirtualDisplayManagerHandle initialManager);
  void TerminateByDeviceHandle(IkorvidApiDisplayMonitorInstance* instance, int32_t mode);
  void TerminateAll(int32_t mode);
  bool ConnectorIndexFree(int32_t connectorIndex);
  // Either output pointer may be null. The index is a position in the list, not a connector index,
  // and it shifts when an earlier monitor is removed.
  IkorvidApiDisplayMonitorInstance* Get(uint32_t index, int32_t* connectorIndex, int32_t* secondIndex);

 private:
  PLSLockLightWeight m_Lock;
  std::vector<ALThreadMonitor*> m_Threads;
};
