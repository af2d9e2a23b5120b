#pragma once
#include <cstdint>

// Non-recursive lock for very short critical sections.
class PLSLockLightWeight {
 public:
  PLSLockLightWeight() = default;
  PLSLockLightWeight(const PLSLockLightWeight&) = delete;
  PLSLockLightWeight& operator=(const PLSLockLightWeight&) = delete;

  void Lock();
  void Unlock();
  bool TryLock();

  // BasicLockable, so std::lock_guard works.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  uint32_t m_Lock = 0;
};
