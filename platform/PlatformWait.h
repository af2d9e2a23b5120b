#pragma once
// Address wait and wake over futex, and an unfair lock built on it.
#include <cstdint>

namespace platform {

// Blocks while *address == expected. Returns 0 when woken (or the word already
// differs), otherwise -1 with errno set (ETIMEDOUT, EINTR, ...).
// timeoutNs == UINT64_MAX waits without limit.
int WaitOnAddress(uint32_t* address, uint32_t expected, uint64_t timeoutNs);
// Wakes every thread waiting on the address.
void WakeByAddressAll(uint32_t* address);

// Non-recursive lock on one 32-bit word (0 = free).
void UnfairLockLock(uint32_t* word);
void UnfairLockUnlock(uint32_t* word);
bool UnfairLockTryLock(uint32_t* word);

}  // namespace platform
