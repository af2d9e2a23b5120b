#pragma once
// Base of the system's long-lived worker threads; subclasses supply Run.
#include <cstdint>
#include <pthread.h>

class PLSThreadBase {
 public:
  PLSThreadBase();
  virtual ~PLSThreadBase();
  PLSThreadBase(const PLSThreadBase&) = delete;
  PLSThreadBase& operator=(const PLSThreadBase&) = delete;

  virtual bool Start();
  bool IsRunning();
  // Waits for Run to return and joins; 0xFFFFFFFF waits without limit.
  bool Wait(uint32_t milliseconds);
  bool Terminate();
  // Scheduling of the calling thread: -15..15 over the round-robin range.
  static bool ThreadPrioritySet(int32_t priority);

 protected:
  virtual void Run() = 0;

 private:
  static void* PosixThreadFunction(void* argument);
  // With m_Lock held: joins a thread that ended on its own and was never joined.
  void JoinFinished_();

  pthread_t m_Thread{};
  bool m_HasThread = false;  // a created thread not yet joined
  pthread_cond_t m_EndCondition;
  pthread_mutex_t m_Lock;
  bool m_Running = false;
};
