#pragma once
// Runs a pipeline's codec tasks on one worker per fragment and hands the
// finished ones to the section transmitter.
#include <cstdint>
#include <deque>
#include <memory>

#include "PLANotificationQueue.h"
#include "PLSLockLightWeight.h"
#include "SETaskBase.h"
#include "SEThreadTaskSchedulerCodec.h"

constexpr uint32_t SE_TASK_SCHEDULER_QUEUES = 4;

class SETaskSchedulerCodec {
 public:
  explicit SETaskSchedulerCodec(uint32_t countWorkers) : m_CountWorkers(countWorkers) {}
  virtual ~SETaskSchedulerCodec();
  SETaskSchedulerCodec(const SETaskSchedulerCodec&) = delete;
  SETaskSchedulerCodec& operator=(const SETaskSchedulerCodec&) = delete;

  bool Initialize();
  // Stops and joins the workers; tasks still queued are deleted.
  void Uninitialize();
  // Queues the task without waking anybody; index above 3 is refused and the
  // task stays the caller's.
  bool TaskSubmit(SETaskBase* task, uint32_t index);
  // Wakes every worker to run the queued tasks.
  void ProcessStart();
  // Workers: the oldest task of the first non-empty queue, or null (idle).
  SETaskBase* TaskNext();
  void TaskCompleted(SETaskBase* task);
  // Transmitter: the oldest finished task; null once every worker is idle
  // and no finished task is left.
  SETaskBase* TaskCompletedGet();

 private:
  void TasksDelete_();

  std::deque<SETaskBase*> m_TasksPending[SE_TASK_SCHEDULER_QUEUES];
  std::deque<SETaskBase*> m_TasksCompleted;
  PLANotificationQueue m_Queue;
  PLSLockLightWeight m_Lock;
  uint32_t m_CountWorkers;
  std::unique_ptr<SEThreadTaskSchedulerCodec[]> m_Threads;
  uint32_t m_CountIdle = 0;
};
