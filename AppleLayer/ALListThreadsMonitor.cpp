/*
 * Creates, looks up and ends the monitor threads. A thread enters the list only once it is
 * running, and it is deleted only after its Wait has returned, since Run works on the object's
 * members until its end.
 */
#include "ALListThreadsMonitor.h"

#include <algorithm>
#include <mutex>

#include "ALUtilDebugTrace.h"

ALListThreadsMonitor::~ALListThreadsMonitor() { TerminateAll(0); }

bool ALListThreadsMonitor::Insert(IkorvidApiDisplayMonitorInstance* instance, int32_t connectorIndex,
                                  uint64_t timing, uint32_t connectFlags, VirtualDisplayManagerHandle initialManager) {
  auto* thread = new ALThreadMonitor(initialManager);
  // Start runs outside the lock, so creating the display does not hold up other callers. A thread
  // that fails is deleted without ever being listed.
  if (!thread->Start(instance, connectorIndex, timing, connectFlags)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALListThreadsMonitor::Insert failed! pNewThread->Start\n");
    delete thread;
    return false;
  }
  std::lock_guard guard(m_Lock);
  m_Threads.push_back(thread);
  return true;
}

void ALListThreadsMonitor::TerminateByDeviceHandle(IkorvidApiDisplayMonitorInstance* instance, int32_t mode) {
  ALThreadMonitor* found = nullptr;
  {
    // The entry is taken out under the lock, but the wait happens after its release, so the list
    // stays usable while the monitor shuts down and no second caller can find the same thread.
    std::lock_guard guard(m_Lock);
    auto it = std::find_if(m_Threads.begin(), m_Threads.end(),
                           [&](ALThreadMonitor* t) { return t->DisplayMonitorInstanceGet() == instance; });
    if (it != m_Threads.end()) {
      found = *it;
      m_Threads.erase(it);
    }
  }
  if (!found) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALListThreadsMonitor::TerminateByDeviceHandle failed! Thread not found...\n");
    return;
  }
  found->RequestExit(mode);
  found->Wait(0xFFFFFFFF);
  delete found;
}

void ALListThreadsMonitor::TerminateAll(int32_t mode) {
  // The lock is held across every wait, so Insert and Get block until the last thread has ended.
  // Threads are ended one after another.
  std::lock_guard guard(m_Lock);
  for (ALThreadMonitor* thread : m_Threads) {
    thread->RequestExit(mode);
    thread->Wait(0xFFFFFFFF);
    delete thread;
  }
  m_Threads.clear();
}

bool ALListThreadsMonitor::ConnectorIndexFree(int32_t connectorIndex) {
  // Only the engine's main-loop thread changes the array.
  for (ALThreadMonitor* thread : m_Threads)
    if (thread->AdapterConnectorIndexGet() == connectorIndex) return false;
  return true;
}

IkorvidApiDisplayMonitorInstance* ALListThreadsMonitor::Get(uint32_t index, int32_t* connectorIndex,
                                                            int32_t* secondIndex) {
  std::lock_guard guard(m_Lock);
  // An index past the end returns null and leaves both outputs unwritten.
  if (index >= m_Threads.size()) return nullptr;
  ALThreadMonitor* thread = m_Threads[index];
  if (connectorIndex) *connectorIndex = thread->AdapterConnectorIndexGet();
  if (secondIndex) *secondIndex = thread->SecondIndexGet();
  return thread->DisplayMonitorInstanceGet();
}
