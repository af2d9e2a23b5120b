#pragma once
// Plugged input devices of one kind, in insertion order (not owned).
#include <cstdint>
#include <vector>

#include "ItvkitDevice.h"
#include "PLSLockLightWeight.h"

class ALListDevices {
 public:
  void Insert(ItvkitDeviceBase* device);
  bool Remove(const PLGuid& guid);
  bool Find(const PLGuid& guid, ItvkitDeviceBase*& device);
  ItvkitDeviceBase* Get(uint32_t index);
  int32_t Count();

 private:
  PLSLockLightWeight m_Lock;
  std::vector<ItvkitDeviceBase*> m_Devices;
};
