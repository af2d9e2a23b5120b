#pragma once
// Joinable POSIX thread of layer 4; derived classes supply Run.
#include <pthread.h>

class L4ThreadBase {
 public:
  L4ThreadBase() = default;
  L4ThreadBase(const L4ThreadBase&) = delete;
  L4ThreadBase& operator=(const L4ThreadBase&) = delete;

  virtual void Run() = 0;
  bool IsRunning() const { return m_Running; }
  // False when no thread was started or the join failed.
  bool Join();

 protected:
  ~L4ThreadBase() = default;
  // Sets the running flag and creates the thread; false when creation failed.
  bool Start();

 private:
  static void* PosixThreadFunction(void* argument);

  pthread_t m_Thread{};
  bool m_Running = false;
};
