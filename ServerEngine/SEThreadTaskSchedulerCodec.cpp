/*
 * Works off a codec scheduler's tasks on a separate thread. A priority 01 notification wakes Run,
 * which hands each executed task back through TaskCompleted and deletes one that failed.
 */
#include "SEThreadTaskSchedulerCodec.h"

#include "SETaskSchedulerCodec.h"
#include "SEUtil.h"

bool SEThreadTaskSchedulerCodec::Start(SETaskSchedulerCodec* scheduler) {
  // The queue must be ready before the thread exists, because Run waits on it at once.
  m_Queue.Initialize();
  // Set before the thread runs: Run reads it without a lock.
  m_pScheduler = scheduler;
  if (!PLSThreadBase::Start()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadTaskSchedulerCodec::Start failed! PLSThreadBase::Start\n");
    return false;
  }
  return true;
}

void SEThreadTaskSchedulerCodec::Run() {
  SEUtilDebugTrace(SE_TRACE_CODEC | SE_TRACE_THREAD, L">>> SEThreadTaskSchedulerCodec::Run\n");
  ThreadPrioritySet(15);
  PLA_NOTIFICATION code = PLA_NOTIFICATION_TIMEOUT;
  while (m_Queue.GetNextAvailable(code, 0xFFFFFFFF)) {
    if (code != PLA_NOTIFICATION_PRIORITY_01) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadTaskSchedulerCodec::Run failed! Unexpected notification:%d\n", code);
      continue;
    }
    SEUtilDebugTrace(SE_TRACE_CODEC, L"SEThreadTaskSchedulerCodec::Run PROCESS START\n");
    // Wake-ups are not counted against tasks: one may drain several, and a later one that finds
    // none simply waits again.
    while (SETaskBase* task = m_pScheduler->TaskNext()) {
      if (task->Execute()) {
        m_pScheduler->TaskCompleted(task);
      } else {
        SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadTaskSchedulerCodec::Run pTask->Execute failed!\n");
        delete task;
      }
    }
  }
  SEUtilDebugTrace(SE_TRACE_CODEC | SE_TRACE_THREAD, L"<<< SEThreadTaskSchedulerCodec::Run\n");
}
