#include "SEThreadTaskSchedulerCodec.h"

#include "SETaskSchedulerCodec.h"
#include "SEUtil.h"

bool SEThreadTaskSchedulerCodec::Start(SETaskSchedulerCodec* scheduler) {
  m_Queue.Initialize();
  // Set before the thread runs: Run reads it without a lock.
  m_pScheduler = scheduler;
  if (!PLSThreadBase::Start()) {
    SEUtilDebugTrace(1, L"SEThreadTaskSchedulerCodec::Start failed! PLSThreadBase::Start\n");
    return false;
  }
  return true;
}

void SEThreadTaskSchedulerCodec::Run() {
  SEUtilDebugTrace(0x84, L">>> SEThreadTaskSchedulerCodec::Run\n");
  ThreadPrioritySet(15);
  PLA_NOTIFICATION code = PLA_NOTIFICATION_TIMEOUT;
  while (m_Queue.GetNextAvailable(code, 0xFFFFFFFF)) {
    if (code != PLA_NOTIFICATION_PRIORITY_01) {
      SEUtilDebugTrace(1, L"SEThreadTaskSchedulerCodec::Run failed! Unexpected notification:%d\n", code);
      continue;
    }
    SEUtilDebugTrace(0x80, L"SEThreadTaskSchedulerCodec::Run PROCESS START\n");
    while (SETaskBase* task = m_pScheduler->TaskNext()) {
      if (task->Execute()) {
        m_pScheduler->TaskCompleted(task);
      } else {
        SEUtilDebugTrace(1, L"SEThreadTaskSchedulerCodec::Run pTask->Execute failed!\n");
        delete task;
      }
    }
  }
  SEUtilDebugTrace(0x84, L"<<< SEThreadTaskSchedulerCodec::Run\n");
}
