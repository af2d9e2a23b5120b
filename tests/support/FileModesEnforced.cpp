/*
 * Removes three capabilities from the calling thread's effective set on construction and puts the
 * saved set back on destruction. Both ends act on the current thread, so the object must die on
 * the thread that made it.
 */
#include "FileModesEnforced.h"

#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool capabilitiesGet(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

bool capabilitiesSet(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

FileModesEnforced::FileModesEnforced() {
  __user_cap_data_struct data[2];
  if (!capabilitiesGet(data)) return;
  m_SavedEffective[0] = data[0].effective;
  m_SavedEffective[1] = data[1].effective;
  // The set spans two 32-bit words: CAP_FOWNER is 3, so bit 3 of word 0 goes. The permitted set is
  // untouched, which lets the destructor raise the bits again.
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    data[capability / 32].effective &= ~(1u << (capability % 32));
  m_Active = capabilitiesSet(data);
}

FileModesEnforced::~FileModesEnforced() {
  if (!m_Active) return;
  __user_cap_data_struct data[2];
  if (!capabilitiesGet(data)) return;
  data[0].effective = m_SavedEffective[0];
  data[1].effective = m_SavedEffective[1];
  capabilitiesSet(data);
}
