/*
 * Turns activity, acknowledgements and frame wait failures noted by other threads into periodic
 * decisions about one connection. Initialize gives the target and starts the timer thread; Set
 * then gives the time-out and the period. The two counts cover one period and restart at each
 * expiry, while the last activity time carries over.
 */
#include "L5ThreadTimerConnectionReset.h"

#include <mutex>

#include "L5UtilDebugTrace.h"
#include "SEUtil.h"

L5ThreadTimerConnectionReset::L5ThreadTimerConnectionReset(uint32_t periodMs, bool inactivityDisconnect,
                                                           ClockMsGet clock)
    : m_PeriodMs(periodMs),
      m_InactivityDisconnect(inactivityDisconnect),
      m_ClockMsGet(clock ? clock : SEUtilSteadyClockMsGet) {
  m_LastActivityMs = m_ClockMsGet();
}

L5ThreadTimerConnectionReset::~L5ThreadTimerConnectionReset() { PLAThreadTimer::RequestExit(); }

bool L5ThreadTimerConnectionReset::Initialize(L5ConnectionResetTarget* target) {
  // Stored before the thread starts, so an expiry can read the target without the lock.
  m_pTarget = target;
  if (!PLAThreadTimer::Start()) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTimerConnectionReset::Initialize m_ThreadTimer.Start failed!\n");
    return false;
  }
  return true;
}

void L5ThreadTimerConnectionReset::Set(uint32_t inactivityTimeoutMs) {
  {
    // The time-out goes in before the timer gets its period: an expiry that still saw the initial
    // 0 would take any elapsed time as too long.
    std::lock_guard guard(m_Lock);
    m_InactivityTimeoutMs = inactivityTimeoutMs;
  }
  if (!PLAThreadTimer::Set(m_PeriodMs))
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTimerConnectionReset::Set PLAThreadTimer::Set failed!\n");
}

void L5ThreadTimerConnectionReset::RequestExit() { PLAThreadTimer::RequestExit(); }

void L5ThreadTimerConnectionReset::ActivityUpdate(bool acknowledged) {
  std::lock_guard guard(m_Lock);
  m_LastActivityMs = m_ClockMsGet();
  if (acknowledged) ++m_CountAcknowledgements;
}

void L5ThreadTimerConnectionReset::WaitFailureCount() {
  std::lock_guard guard(m_Lock);
  ++m_CountWaitFailures;
}

void L5ThreadTimerConnectionReset::OnTimerExpiry() {
  L5UtilDebugTrace(L5_TRACE_TIMER, L"L5ThreadTimerConnectionReset::OnTimerExpiry TIMEOUT: PERIODIC\n");
  uint32_t lastActivityMs;
  uint32_t acknowledgements;
  uint32_t waitFailures;
  uint32_t inactivityTimeoutMs;
  {
    // Copying and zeroing under one lock loses no event and counts none twice; the target is
    // called later, with the lock free.
    std::lock_guard guard(m_Lock);
    lastActivityMs = m_LastActivityMs;
    acknowledgements = m_CountAcknowledgements;
    waitFailures = m_CountWaitFailures;
    inactivityTimeoutMs = m_InactivityTimeoutMs;
    m_CountAcknowledgements = 0;
    m_CountWaitFailures = 0;
  }
  if (!m_pTarget) return;
  // 3 failures against 2 acknowledgements report congestion, 2 against 5 do not. The test for 0
  // keeps a silent period, 0 against 0, from reporting.
  if (waitFailures != 0 && waitFailures >= acknowledgements) m_pTarget->CongestionReport();
  if (!m_InactivityDisconnect) return;
  // Unsigned 32-bit difference, right across a wrap of the clock.
  const uint32_t elapsedMs = m_ClockMsGet() - lastActivityMs;
  if (elapsedMs >= inactivityTimeoutMs) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTimerConnectionReset::OnTimerExpiry TIMED OUT Disconnecting...\n");
    m_pTarget->Disconnect(true);
  }
}
