#pragma once
#include <cstdint>

constexpr uint32_t PLS_WAIT_OBJECT_0 = 0;
constexpr uint32_t PLS_WAIT_TIMEOUT = 258;
constexpr uint32_t PLS_WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t PLS_INFINITE = 0xFFFFFFFF;

// Manual-reset event; waiters block on the address of the state word, so the
// object must not move while a thread waits on it.
class PLSEventManualReset {
 public:
  explicit PLSEventManualReset(bool initialState = false);
  PLSEventManualReset(const PLSEventManualReset&) = delete;
  PLSEventManualReset& operator=(const PLSEventManualReset&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // 0 when set, 258 on time-out, 0xFFFFFFFF on failure. 0xFFFFFFFF ms waits
  // without limit; 0 ms only tests.
  uint32_t Wait(uint32_t milliseconds);

 private:
  uint32_t m_State;
};
