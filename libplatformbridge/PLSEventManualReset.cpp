/*
 * Implements an event that stays signalled until Reset, held as a 0-or-1 word that waiters sleep
 * on by address. Set stores the 1 before it wakes anyone, so a woken waiter that checks the word
 * finds the signal unless a Reset came in between.
 */
#include "PLSEventManualReset.h"

#include <atomic>
#include <cerrno>

#include "PlatformWait.h"

PLSEventManualReset::PLSEventManualReset(bool initialState) : m_State(initialState ? 1 : 0) {}

void PLSEventManualReset::Set() {
  std::atomic_ref<uint32_t>(m_State).store(1, std::memory_order_release);
  platform::WakeByAddressAll(&m_State);
}

void PLSEventManualReset::Reset() { std::atomic_ref<uint32_t>(m_State).store(0, std::memory_order_release); }

bool PLSEventManualReset::IsSet() const {
  return std::atomic_ref<const uint32_t>(m_State).load(std::memory_order_acquire) != 0;
}

uint32_t PLSEventManualReset::Wait(uint32_t milliseconds) {
  if (IsSet()) return PLS_WAIT_OBJECT_0;
  // A zero time-out only polls the state.
  if (milliseconds == 0) return PLS_WAIT_TIMEOUT;
  const uint64_t timeoutNs =
      milliseconds == PLS_INFINITE ? UINT64_MAX : static_cast<uint64_t>(milliseconds) * 1000000ull;
  for (;;) {
    // Each pass waits the full time-out again.
    if (platform::WaitOnAddress(&m_State, 0, timeoutNs) != 0) {
      if (errno == ETIMEDOUT) return PLS_WAIT_TIMEOUT;
      if (errno != EINTR && errno != EFAULT && errno != ENOMEM) return PLS_WAIT_FAILED;
      continue;
    }
    // A wake alone is not enough: Reset may already have put the word back to 0, and then the wait
    // goes on.
    if (IsSet()) return PLS_WAIT_OBJECT_0;
  }
}
