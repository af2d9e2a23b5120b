/*
 * Passes each call straight to the platform's unfair lock, held in m_Lock.
 */
#include "PLSLockLightWeight.h"

#include "PlatformWait.h"

void PLSLockLightWeight::Lock() { platform::UnfairLockLock(&m_Lock); }
void PLSLockLightWeight::Unlock() { platform::UnfairLockUnlock(&m_Lock); }
bool PLSLockLightWeight::TryLock() { return platform::UnfairLockTryLock(&m_Lock); }
