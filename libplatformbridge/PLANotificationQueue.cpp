/*
 * Keeps a sorted, duplicate-free list of pending notification codes and hands them out lowest
 * value first. Submit adds a code under the lock and then sets the event; GetNextAvailable sleeps
 * on that event only after finding the list empty. An exit request empties the list and refuses
 * further codes until Initialize clears the flag.
 */
#include "PLANotificationQueue.h"

#include <algorithm>
#include <mutex>

#include "PLTrace.h"

PLANotificationQueue::PLANotificationQueue() {
  m_Pending.reserve(6);
  m_Event.Reset();
}

void PLANotificationQueue::Initialize() {
  {
    std::lock_guard guard(m_Lock);
    m_ExitRequested = false;
    m_Pending.clear();
  }
  m_Event.Reset();
}

void PLANotificationQueue::RequestExit() {
  {
    std::lock_guard guard(m_Lock);
    m_ExitRequested = true;
    m_Pending.clear();
  }
  m_Event.Set();
}

void PLANotificationQueue::Submit(PLA_NOTIFICATION code) {
  if (code > PLA_NOTIFICATION_PRIORITY_04) {
    PLADebugTrace(PL_TRACE_FAILURE, L"PLANotificationQueue::Submit failed! Unknown command\n");
    return;
  }
  m_Lock.Lock();
  if (m_ExitRequested) {
    PLADebugTrace(PL_TRACE_FAILURE,
                  L"PLANotificationQueue::Submit failed! Unable to accept new commands due to previous request exit\n");
  } else {
    m_Pending.push_back(code);
    std::sort(m_Pending.begin(), m_Pending.end());
    // With 1 and 3 pending, submitting 1 again sorts to 1, 1, 3 and is cut back to 1, 3, so a
    // repeated code is delivered once.
    m_Pending.erase(std::unique(m_Pending.begin(), m_Pending.end()), m_Pending.end());
  }
  m_Lock.Unlock();
  m_Event.Set();
}

bool PLANotificationQueue::RemoveFirst_(PLA_NOTIFICATION& code) {
  if (m_Pending.empty()) return false;
  code = m_Pending.front();
  m_Pending.erase(m_Pending.begin());
  return true;
}

bool PLANotificationQueue::GetNextAvailable(PLA_NOTIFICATION& code, uint32_t milliseconds) {
  for (;;) {
    // The reset must come before the look at the list: a Submit landing after the look sets the
    // event again, and the wait returns at once.
    m_Event.Reset();
    {
      std::lock_guard guard(m_Lock);
      if (m_ExitRequested) return false;
      if (RemoveFirst_(code)) return true;
    }
    const uint32_t result = m_Event.Wait(milliseconds);
    if (result == PLS_WAIT_OBJECT_0) continue;
    if (result == PLS_WAIT_TIMEOUT) {
      code = PLA_NOTIFICATION_TIMEOUT;
      return true;
    }
    PLADebugTrace(PL_TRACE_FAILURE, L"PLANotificationQueue::GetNextAvailable m_Event.Wait failed! continue...\n");
  }
}
