#pragma once
// One-shot timer on the main dispatch queue. Its owner's lock serialises the
// expiry with the owner's other work: start and cancel are called with the
// lock held, and the expiry takes it before it runs the function.
#include <cstdint>
#include <functional>
#include <mutex>

#include "PlatformDispatch.h"

class PLATimerOneShot {
 public:
  explicit PLATimerOneShot(std::mutex& ownerLock);
  ~PLATimerOneShot();
  PLATimerOneShot(const PLATimerOneShot&) = delete;
  PLATimerOneShot& operator=(const PLATimerOneShot&) = delete;

  void TimerStart(uint32_t milliseconds, std::function<void()> function);
  // An expiry that has not yet run never calls its function afterwards.
  void TimerCancel();

 private:
  void Expire_(uint64_t generation, const std::function<void()>& function);

  std::mutex& m_OwnerLock;
  platform::DispatchTimerId m_TimerId = 0;  // 0 = idle
  // Counts starts and cancels, so that an expiry already queued behind the
  // lock can tell that it is no longer the current one.
  uint64_t m_Generation = 0;
};
