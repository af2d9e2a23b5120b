/*
 * Guards a vector of device pointers with one lock per call; the lock does not cover use of a
 * returned pointer, so the caller must keep the device alive.
 */
#include "ALListDevices.h"

#include <algorithm>
#include <mutex>

void ALListDevices::Insert(ItvkitDeviceBase* device) {
  std::lock_guard guard(m_Lock);
  m_Devices.push_back(device);
}

// Removes only the first match and shifts later devices down, so indexes used with Get change.
bool ALListDevices::Remove(const PLGuid& guid) {
  std::lock_guard guard(m_Lock);
  auto it = std::find_if(m_Devices.begin(), m_Devices.end(),
                         [&](ItvkitDeviceBase* d) { return d->DeviceGuidGet() == guid; });
  if (it == m_Devices.end()) return false;
  m_Devices.erase(it);
  return true;
}

bool ALListDevices::Find(const PLGuid& guid, ItvkitDeviceBase*& device) {
  std::lock_guard guard(m_Lock);
  for (ItvkitDeviceBase* d : m_Devices) {
    if (d->DeviceGuidGet() == guid) {
      device = d;
      return true;
    }
  }
  // device is left untouched when nothing matches.
  return false;
}

ItvkitDeviceBase* ALListDevices::Get(uint32_t index) {
  std::lock_guard guard(m_Lock);
  return index < m_Devices.size() ? m_Devices[index] : nullptr;
}

int32_t ALListDevices::Count() {
  std::lock_guard guard(m_Lock);
  return static_cast<int32_t>(m_Devices.size());
}
