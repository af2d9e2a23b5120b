#pragma once
// A thread that calls OnTimerExpiry each time its period elapses while armed.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "PLSThreadBase.h"

class PLAThreadTimer : private PLSThreadBase {
 public:
  PLAThreadTimer();
  ~PLAThreadTimer() override;

  bool Start() override;
  bool Set(uint32_t periodMs);
  void Disarm();
  void RequestExit();

 protected:
  virtual void OnTimerExpiry() = 0;

 private:
  void Run() override;

  bool m_Started = false;
  bool m_Exit = false;
  bool m_Armed = false;
  bool m_OneShot = false;
  uint32_t m_PeriodMs = 0;
  std::mutex m_TimerLock;
  std::condition_variable m_Wake;
};
