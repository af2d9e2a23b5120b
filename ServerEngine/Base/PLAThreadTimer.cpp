/*
 * Runs OnTimerExpiry on a thread of its own, periodically or once per arming. Set and Disarm
 * change shared flags under m_TimerLock, while Run waits on m_Wake until it is armed or asked to
 * exit. Start creates the thread; RequestExit ends and joins it.
 */
#include "PLAThreadTimer.h"

#include <chrono>
#include <exception>

#include "PLTrace.h"

PLAThreadTimer::PLAThreadTimer() = default;

PLAThreadTimer::~PLAThreadTimer() { RequestExit(); }

bool PLAThreadTimer::Start() {
  {
    std::lock_guard guard(m_TimerLock);
    if (m_Started) {
      PLADebugTrace(PL_TRACE_FAILURE, L"PLAThreadTimer::Start thread is already running");
      return false;
    }
    m_Started = true;
    m_Exit = false;
  }
  if (!PLSThreadBase::Start()) {
    PLADebugTrace(PL_TRACE_FAILURE, L"PLAThreadTimer::Start PLSThreadBase::Start failed!");
    std::lock_guard guard(m_TimerLock);
    m_Started = false;
    return false;
  }
  return true;
}

bool PLAThreadTimer::Set(uint32_t periodMs) {
  {
    std::lock_guard guard(m_TimerLock);
    // While armed, a new period is ignored and the current one runs on; Disarm first to change it.
    if (m_Armed) return true;
    m_Armed = true;
    m_PeriodMs = periodMs;
  }
  m_Wake.notify_all();
  return true;
}

void PLAThreadTimer::Disarm() {
  std::lock_guard guard(m_TimerLock);
  m_Armed = false;
}

void PLAThreadTimer::RequestExit() {
  {
    std::lock_guard guard(m_TimerLock);
    if (m_Started)
      m_Exit = true;
    else
      PLADebugTrace(PL_TRACE_FAILURE, L"PLAThreadTimer::RequestExit thread already stopped!");
  }
  m_Wake.notify_all();
  Wait(0xFFFFFFFF);
}

void PLAThreadTimer::Run() {
  for (;;) {
    std::unique_lock lock(m_TimerLock);
    if (m_Exit) return;
    if (!m_Armed) {
      m_Wake.wait(lock);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(m_PeriodMs);
    // Period 0 skips the wait and fires at once. Set(1000) at 0 ms, Disarm at 300 and Set(1000) at
    // 400 wake this wait, so expiry comes at 1400.
    if (m_PeriodMs != 0 && m_Wake.wait_until(lock, deadline) != std::cv_status::timeout &&
        std::chrono::steady_clock::now() < deadline)
      continue;  // woken early: a full new period starts
    // Disarm wakes nobody, so a disarmed period runs out and is discarded here.
    if (!m_Armed || m_Exit) continue;
    try {
      // m_TimerLock stays held during the callback, so a Disarm from another thread returns only
      // after it finishes.
      OnTimerExpiry();
    } catch (const std::exception& e) {
      PLADebugTrace(PL_TRACE_FAILURE, L"PLAThreadTimer::Run exception: %s\n", e.what());
    } catch (...) {
      PLADebugTrace(PL_TRACE_FAILURE, L"PLAThreadTimer::Run unknown exception\n");
    }
    if (m_OneShot) m_Armed = false;
  }
}
