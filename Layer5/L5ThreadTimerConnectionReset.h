#pragma once
// Periodic check of one display connection: reports congestion when frame
// waits keep failing and, when the viewer asked for it, disconnects a viewer
// that showed no activity for the inactivity time-out.
#include <cstdint>

#include "PLAThreadTimer.h"
#include "PLSLockLightWeight.h"

// What the timer acts on: the connection's common service part.
class L5ConnectionResetTarget {
 public:
  virtual void CongestionReport() = 0;
  virtual void Disconnect(bool noWait) = 0;

 protected:
  ~L5ConnectionResetTarget() = default;
};

class L5ThreadTimerConnectionReset : public PLAThreadTimer {
 public:
  using ClockMsGet = uint32_t (*)();

  // clock: milliseconds cut to 32 bits; the steady clock unless a test gives one.
  L5ThreadTimerConnectionReset(uint32_t periodMs, bool inactivityDisconnect, ClockMsGet clock = nullptr);
  ~L5ThreadTimerConnectionReset() override;

  bool Initialize(L5ConnectionResetTarget* target);
  void Set(uint32_t inactivityTimeoutMs);
  void RequestExit();
  void ActivityUpdate(bool acknowledged);
  void WaitFailureCount();
  // Runs on the timer thread once per period.
  void OnTimerExpiry() override;

 private:
  uint32_t m_PeriodMs;
  bool m_InactivityDisconnect;
  uint32_t m_CountAcknowledgements = 0;
  uint32_t m_CountWaitFailures = 0;
  uint32_t m_LastActivityMs;
  PLSLockLightWeight m_Lock;
  L5ConnectionResetTarget* m_pTarget = nullptr;
  uint32_t m_InactivityTimeoutMs = 0;
  ClockMsGet m_ClockMsGet;
};
