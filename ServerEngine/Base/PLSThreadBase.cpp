/*
 * Runs the Run method of an object on a joinable POSIX thread. Two flags under m_Lock carry the
 * state: m_Running says that Run is still going, and m_HasThread says that the handle still has to
 * be joined. A thread that ended by itself therefore keeps its handle until Start, Wait or the
 * destructor joins it. Whoever clears m_HasThread under the lock takes over the join, which keeps
 * two callers from joining the same thread.
 */
#include "PLSThreadBase.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sched.h>
#include <sys/time.h>

#include "PLTrace.h"

PLSThreadBase::PLSThreadBase() {
  PLADebugTrace(PL_TRACE_THREAD, L"PLSThreadBase::PLSThreadBase constructor");
  pthread_mutex_init(&m_Lock, nullptr);
  pthread_cond_init(&m_EndCondition, nullptr);
}

PLSThreadBase::~PLSThreadBase() {
  PLADebugTrace(PL_TRACE_THREAD, L"PLSThreadBase::~PLSThreadBase destructor");
  pthread_mutex_lock(&m_Lock);
  const bool join = m_HasThread;
  const pthread_t thread = m_Thread;
  m_HasThread = false;
  // Unlocked before the join because PosixThreadFunction needs m_Lock to finish; joining with the
  // lock held would deadlock.
  pthread_mutex_unlock(&m_Lock);
  // Joins a running thread (waiting for Run) and one that already ended.
  if (join) pthread_join(thread, nullptr);
  pthread_mutex_destroy(&m_Lock);
  pthread_cond_destroy(&m_EndCondition);
}

// Call with m_Lock held. Joining under the lock works here because PosixThreadFunction clears
// m_Running in its last locked section and needs the lock no more.
void PLSThreadBase::JoinFinished_() {
  if (m_HasThread && !m_Running) {
    pthread_join(m_Thread, nullptr);
    m_HasThread = false;
  }
}

bool PLSThreadBase::Start() {
  PLADebugTrace(PL_TRACE_THREAD, L"PLSThreadBase::Start >>");
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
  bool result = false;
  pthread_mutex_lock(&m_Lock);
  if (!m_Running) {
    JoinFinished_();
    const int error = pthread_create(&m_Thread, &attributes, &PLSThreadBase::PosixThreadFunction, this);
    if (error != 0) {
      PLADebugTrace(PL_TRACE_FAILURE, L"PLSThreadBase::Start pthread_create failed. Error: %d\n", error);
    } else {
      // Set while m_Lock is still held, so even a Run that returns at once cannot clear m_Running
      // before it is set here.
      m_HasThread = true;
      m_Running = true;
      result = true;
    }
  }
  pthread_mutex_unlock(&m_Lock);
  pthread_attr_destroy(&attributes);
  PLADebugTrace(PL_TRACE_THREAD, L"PLSThreadBase::Start << bReturnValue:%d\n", result ? 1 : 0);
  return result;
}

void* PLSThreadBase::PosixThreadFunction(void* argument) {
  auto* self = static_cast<PLSThreadBase*>(argument);
  self->Run();
  pthread_mutex_lock(&self->m_Lock);
  self->m_Running = false;
  // Broadcast, since several callers may be in Wait at the same time.
  pthread_cond_broadcast(&self->m_EndCondition);
  pthread_mutex_unlock(&self->m_Lock);
  return nullptr;
}

bool PLSThreadBase::IsRunning() {
  pthread_mutex_lock(&m_Lock);
  const bool running = m_Running;
  const pthread_t thread = m_Thread;
  pthread_mutex_unlock(&m_Lock);
  if (!running) return false;
  // Signal 0 delivers nothing and only asks whether the thread exists. ESRCH clears m_Running;
  // another error returns false and leaves the flags alone.
  const int error = pthread_kill(thread, 0);
  if (error == 0) return true;
  if (error == ESRCH) {
    pthread_mutex_lock(&m_Lock);
    m_Running = false;
    pthread_mutex_unlock(&m_Lock);
  }
  return false;
}

// True only if the thread ended during this call. False covers a thread that was not running as
// well as a timeout or a failed wait; after a timeout the thread runs on and can be waited for
// again. 0xFFFFFFFF waits without limit.
bool PLSThreadBase::Wait(uint32_t milliseconds) {
  pthread_mutex_lock(&m_Lock);
  if (!m_HasThread || !m_Running) {
    // Not running: nothing to wait for, but a thread that ended on its own is
    // still joined so its handle does not leak.
    JoinFinished_();
    pthread_mutex_unlock(&m_Lock);
    return false;
  }
  if (milliseconds == 0xFFFFFFFF) {
    // The loop is needed because a condition wait may return without a broadcast.
    while (m_Running) {
      const int error = pthread_cond_wait(&m_EndCondition, &m_Lock);
      if (error != 0) {
        pthread_mutex_unlock(&m_Lock);
        PLADebugTrace(PL_TRACE_FAILURE, L"PLSThreadBase::Wait pthread_cond_wait failed. Error: %d\n", error);
        return false;
      }
    }
  } else {
    timeval now{};
    gettimeofday(&now, nullptr);
    // The timed wait takes an absolute time with tv_nsec below one second. With 2500 ms from 10.7
    // s, the sum is 12 s and 1200000000 ns, which the carry turns into 13 s and 200000000 ns.
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    deadline.tv_nsec = now.tv_usec * 1000 + static_cast<long>(milliseconds % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    while (m_Running) {
      const int error = pthread_cond_timedwait(&m_EndCondition, &m_Lock, &deadline);
      if (error == ETIMEDOUT) {
        pthread_mutex_unlock(&m_Lock);
        return false;
      }
      if (error != 0) {
        pthread_mutex_unlock(&m_Lock);
        PLADebugTrace(PL_TRACE_FAILURE, L"PLSThreadBase::Wait pthread_cond_timedwait failed. Error: %d\n", error);
        return false;
      }
    }
  }
  // Another waiter may have joined while this one waited.
  const bool join = m_HasThread;
  const pthread_t thread = m_Thread;
  // Claims the handle before unlocking, so that no other caller joins it too.
  m_HasThread = false;
  pthread_mutex_unlock(&m_Lock);
  if (join) pthread_join(thread, nullptr);
  return true;
}

bool PLSThreadBase::Terminate() {
  pthread_mutex_lock(&m_Lock);
  if (!m_Running) {
    pthread_mutex_unlock(&m_Lock);
    return false;
  }
  const int error = pthread_cancel(m_Thread);
  if (error != 0) {
    pthread_mutex_unlock(&m_Lock);
    PLADebugTrace(PL_TRACE_FAILURE, L"PLSThreadBase::Terminate pthread_cancel failed. Error: %d\n", error);
    return false;
  }
  // A cancelled thread may never reach the end of PosixThreadFunction, so the flag is cleared and
  // the waiters are woken here.
  m_Running = false;
  pthread_cond_broadcast(&m_EndCondition);
  const pthread_t thread = m_Thread;
  m_HasThread = false;
  pthread_mutex_unlock(&m_Lock);
  pthread_join(thread, nullptr);
  return true;
}

// Changes the calling thread, not m_Thread, so call it from within Run to affect this object's
// thread.
bool PLSThreadBase::ThreadPrioritySet(int32_t priority) {
  const int max = sched_get_priority_max(SCHED_RR);
  const int min = sched_get_priority_min(SCHED_RR);
  if (max == -1 || min == -1) {
    PLADebugTrace(PL_TRACE_FAILURE, L"PLSThreadBase::ThreadPrioritySet Failed to get priority range. Error: %d\n",
                  errno);
    return false;
  }
  int32_t value = max;
  if (priority != 15) {
    // Maps -15..15 linearly onto the round-robin range and clamps the rest. With a range of 1..99,
    // priority 0 gives 1 + 15 * 98 / 30 = 50.
    value = min + ((priority + 15) * (max - min)) / 30;
    if (value > max) value = max;
    if (value < min) value = min;
  }
  sched_param parameters{};
  parameters.sched_priority = value;
  const int error = pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
  if (error != 0) {
    PLADebugTrace(PL_TRACE_FAILURE, L"PLSThreadBase::ThreadPrioritySet pthread_setschedparam failed. Error: %d\n",
                  error);
    return false;
  }
  return true;
}
