/*
 * Passes software keys to a typing thread through one queue per connection and a list of turns,
 * both kept under m_Lock. KeySubmit queues a key and wakes the thread; Run takes keys through
 * KeyNext_, types each outside the lock and sends its token back to the loop. A source stands in
 * m_Turns once while its queue holds keys, and both sides must keep that true.
 */
#include "SEThreadKeyboardSoftware.h"

#include <mutex>
#include <utility>

#include "ItsviewLibServerEvents.h"
#include "ItsviewServerCommService.h"
#include "SEThreadMainEventHandler.h"
#include "SEUtil.h"

SEThreadKeyboardSoftware::~SEThreadKeyboardSoftware() {
  // Keys not typed yet are dropped, as the loop drops the commands it did not
  // run: the thread ends after the key it is typing.
  DropAll();
  m_Notifications.RequestExit();
  Wait(PLS_INFINITE);
}

bool SEThreadKeyboardSoftware::KeySubmit(ItsviewServerCommServiceIdentifiedCommon* source, uint64_t token,
                                         int32_t commandCode, int32_t code, uint32_t flags) {
  if (!m_Started) {
    m_Notifications.Initialize();
    m_Started = PLSThreadBase::Start();
    if (!m_Started) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadKeyboardSoftware::KeySubmit failed! PLSThreadBase::Start\n");
      return false;
    }
  }
  SEMainCommand key;
  key.m_Code = commandCode;
  key.m_pService = source;
  key.m_First = code;
  key.m_Second = static_cast<int32_t>(flags);
  key.m_Value = token;
  SEMainCommandQueue::PushResult pushed;
  {
    std::lock_guard<PLSLockLightWeight> guard(m_Lock);
    SEMainCommandQueue& keys = m_Keys[source];
    // Read before the push: afterwards a queued key makes the queue non-empty, and the source
    // would get no turn.
    const bool turnHeld = !keys.Empty();
    pushed = keys.Push(std::move(key));
    if (!turnHeld && pushed.queued) m_Turns.push_back(source);
  }
  if (pushed.queued) m_Notifications.Submit(PLA_NOTIFICATION_PRIORITY_01);
  if (pushed.overflowStarted)
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadKeyboardSoftware::KeySubmit failed! Input flood, dropping keys %S\n",
                     source->DeviceIdentificationGet().c_str());
  return pushed.queued;
}

void SEThreadKeyboardSoftware::Drop(const void* source) {
  std::lock_guard<PLSLockLightWeight> guard(m_Lock);
  m_Keys.erase(source);
  std::erase(m_Turns, source);
}

void SEThreadKeyboardSoftware::DropAll() {
  std::lock_guard<PLSLockLightWeight> guard(m_Lock);
  m_Keys.clear();
  m_Turns.clear();
}

bool SEThreadKeyboardSoftware::KeyNext_(SEMainCommand& key) {
  std::lock_guard<PLSLockLightWeight> guard(m_Lock);
  // With keys 1 and 2 waiting from A and 3 from B, the order typed is 1, 3, 2: A goes to the back
  // after each key while it has more.
  while (!m_Turns.empty()) {
    const void* const source = m_Turns.front();
    m_Turns.pop_front();
    const auto found = m_Keys.find(source);
    if (found == m_Keys.end() || !found->second.Pop(key)) continue;
    if (found->second.Empty())
      m_Keys.erase(found);
    else
      m_Turns.push_back(source);
    return true;
  }
  return false;
}

void SEThreadKeyboardSoftware::Run() {
  // A key stroke is input like any other: it keeps the main loop's priority.
  ThreadPrioritySet(15);
  PLA_NOTIFICATION notification = PLA_NOTIFICATION_TIMEOUT;
  SEMainCommand key;
  while (m_Notifications.GetNextAvailable(notification, PLS_INFINITE)) {
    // Drains the queues on each wake, so a notification that finds no key left does nothing.
    while (KeyNext_(key)) {
      m_pEvents->OnEvtDeviceKeyboardSoftKey(key.m_First, static_cast<uint32_t>(key.m_Second));
      // Refused only while the loop ends, which drops what was held.
      m_pLoop->CommandSubmit(SE_MAIN_CMD_SOFT_KEY_TYPED, key.m_pService, 0, 0, nullptr, key.m_Value, L"");
    }
  }
}
