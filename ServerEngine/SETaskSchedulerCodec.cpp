/*
 * Shares codec tasks out to worker threads and passes finished ones back to a single waiting
 * consumer. Tasks move from the pending queues through TaskNext to a worker, and through
 * TaskCompleted to the finished list that TaskCompletedGet empties. One lock guards the lists and
 * the idle count, while m_Queue only carries wake-ups: priority 01 for a finished task, priority
 * 02 for the end of a run.
 */
#include "SETaskSchedulerCodec.h"

#include <mutex>
#include <new>

#include "SEUtil.h"

SETaskSchedulerCodec::~SETaskSchedulerCodec() { Uninitialize(); }

bool SETaskSchedulerCodec::Initialize() {
  m_Queue.Initialize();
  if (m_CountWorkers == 0) {
    Uninitialize();
    return false;
  }
  m_Threads.reset(new (std::nothrow) SEThreadTaskSchedulerCodec[m_CountWorkers]);
  if (!m_Threads) return false;
  for (uint32_t i = 0; i < m_CountWorkers; ++i) {
    if (!m_Threads[i].Start(this)) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SETaskSchedulerCodec::Initialize m_Threads[%d]->Start failed!\n", i);
      Uninitialize();
      return false;
    }
  }
  return true;
}

void SETaskSchedulerCodec::Uninitialize() {
  if (m_Threads) {
    // Ask all workers to exit before joining the first, so that they wind down side by side. The
    // tasks are deleted after the joins, when no worker can still add one.
    for (uint32_t i = 0; i < m_CountWorkers; ++i) m_Threads[i].RequestExit();
    for (uint32_t i = 0; i < m_CountWorkers; ++i) m_Threads[i].Wait(0xFFFFFFFF);
    m_Threads.reset();
  }
  TasksDelete_();
}

void SETaskSchedulerCodec::TasksDelete_() {
  std::lock_guard<PLSLockLightWeight> guard(m_Lock);
  for (auto& queue : m_TasksPending) {
    for (SETaskBase* task : queue) delete task;
    queue.clear();
  }
  for (SETaskBase* task : m_TasksCompleted) delete task;
  m_TasksCompleted.clear();
}

bool SETaskSchedulerCodec::TaskSubmit(SETaskBase* task, uint32_t index) {
  if (index >= SE_TASK_SCHEDULER_QUEUES) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SETaskSchedulerCodec::TaskSubmit failed! Invalid parameter %d\n", index);
    return false;
  }
  std::lock_guard<PLSLockLightWeight> guard(m_Lock);
  m_TasksPending[index].push_back(task);
  return true;
}

void SETaskSchedulerCodec::ProcessStart() {
  {
    std::lock_guard<PLSLockLightWeight> guard(m_Lock);
    // Must be zero before the workers wake: with 4 workers a count left at 4 would go on to 5 and
    // never equal 4 again, and the end of the run would go unreported.
    m_CountIdle = 0;
  }
  // Without workers nobody would report idle: the transmitter must not wait.
  if (!m_Threads) {
    m_Queue.Submit(PLA_NOTIFICATION_PRIORITY_02);
    return;
  }
  for (uint32_t i = 0; i < m_CountWorkers; ++i) m_Threads[i].Submit(PLA_NOTIFICATION_PRIORITY_01);
}

SETaskBase* SETaskSchedulerCodec::TaskNext() {
  bool allIdle = false;
  {
    std::lock_guard<PLSLockLightWeight> guard(m_Lock);
    for (auto& queue : m_TasksPending) {
      if (queue.empty()) continue;
      SETaskBase* task = queue.front();
      queue.pop_front();
      return task;
    }
    // Counted under the lock so that exactly one worker sees the full count: of 3 workers, the
    // third to find the queues empty reports the end.
    allIdle = ++m_CountIdle == m_CountWorkers;
  }
  if (allIdle) m_Queue.Submit(PLA_NOTIFICATION_PRIORITY_02);
  return nullptr;
}

void SETaskSchedulerCodec::TaskCompleted(SETaskBase* task) {
  {
    std::lock_guard<PLSLockLightWeight> guard(m_Lock);
    m_TasksCompleted.push_back(task);
  }
  m_Queue.Submit(PLA_NOTIFICATION_PRIORITY_01);
}

// The returned task is in neither list any more, so Uninitialize no longer deletes it and the
// caller has to.
SETaskBase* SETaskSchedulerCodec::TaskCompletedGet() {
  for (;;) {
    {
      std::lock_guard<PLSLockLightWeight> guard(m_Lock);
      if (!m_TasksCompleted.empty()) {
        SETaskBase* task = m_TasksCompleted.front();
        m_TasksCompleted.pop_front();
        return task;
      }
    }
    PLA_NOTIFICATION code = PLA_NOTIFICATION_TIMEOUT;
    if (!m_Queue.GetNextAvailable(code, 0xFFFFFFFF) || code == PLA_NOTIFICATION_PRIORITY_02) return nullptr;
  }
}
