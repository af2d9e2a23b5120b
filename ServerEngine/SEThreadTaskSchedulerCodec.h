#pragma once
// One codec worker: on every process start it runs the scheduler's pending
// tasks until none is left.
#include "PLANotificationQueue.h"
#include "PLSThreadBase.h"

class SETaskSchedulerCodec;

class SEThreadTaskSchedulerCodec : public PLSThreadBase {
 public:
  SEThreadTaskSchedulerCodec() = default;
  ~SEThreadTaskSchedulerCodec() override = default;

  using PLSThreadBase::Start;
  bool Start(SETaskSchedulerCodec* scheduler);
  // Code 1: run the pending tasks.
  void Submit(PLA_NOTIFICATION code) { m_Queue.Submit(code); }
  void RequestExit() { m_Queue.RequestExit(); }

 protected:
  void Run() override;

 private:
  PLANotificationQueue m_Queue;
  SETaskSchedulerCodec* m_pScheduler = nullptr;
};
