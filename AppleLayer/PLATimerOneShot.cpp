#include "PLATimerOneShot.h"

PLATimerOneShot::PLATimerOneShot(std::mutex& ownerLock) : m_OwnerLock(ownerLock) {}

// The dispatcher may already be gone at process exit, so the pending expiry is
// only disarmed, not taken off the queue.
PLATimerOneShot::~PLATimerOneShot() {
  ++m_Generation;
  m_TimerId = 0;
}

void PLATimerOneShot::TimerStart(uint32_t milliseconds, std::function<void()> function) {
  TimerCancel();
  const uint64_t generation = m_Generation;
  m_TimerId = platform::Dispatcher().PostMainAfter(
      milliseconds, [this, generation, function = std::move(function)] { Expire_(generation, function); });
}

void PLATimerOneShot::TimerCancel() {
  ++m_Generation;
  if (m_TimerId == 0) return;
  platform::Dispatcher().Cancel(m_TimerId);
  m_TimerId = 0;
}

void PLATimerOneShot::Expire_(uint64_t generation, const std::function<void()>& function) {
  std::lock_guard guard(m_OwnerLock);
  if (generation != m_Generation) return;
  // Forget the source first: the function may start the timer again.
  m_TimerId = 0;
  ++m_Generation;
  if (function) function();
}
