/*
 * Runs tasks from two queues: worker threads empty the global one, and whichever thread calls the
 * pump empties the main one. A timer thread holds delayed tasks in due order and posts each to its
 * queue when its time comes. One mutex guards the queues, timers, flags and hook, and is released
 * around every task and hook call, so these may post or cancel themselves.
 */
#include "PlatformDispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

uint64_t SteadyNowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

class LinuxDispatcher : public IDispatcher {
 public:
  LinuxDispatcher() {
    // Between two and eight workers: 16 cores give 8, and an unknown count, reported as 0, gives
    // 2.
    const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < workers; ++i) m_Workers.emplace_back([this] { GlobalLoop(); });
    m_TimerThread = std::thread([this] { TimerLoop(); });
  }

  ~LinuxDispatcher() override {
    {
      std::lock_guard guard(m_Lock);
      // Set under the lock so that a thread between testing its condition and going to sleep
      // cannot miss the wake-up. Workers finish the queued global tasks first; timers not yet due
      // are dropped.
      m_Exit = true;
    }
    m_GlobalWake.notify_all();
    m_TimerWake.notify_all();
    for (auto& t : m_Workers) t.join();
    m_TimerThread.join();
  }

  void PostMain(DispatchTask task) override {
    std::function<void()> hook;
    {
      std::lock_guard guard(m_Lock);
      m_Main.push_back(std::move(task));
      // Copied so that it can be called after unlocking; a hook that drains or posts would
      // otherwise deadlock on m_Lock.
      hook = m_WakeHook;
    }
    m_MainWake.notify_all();
    if (hook) hook();
  }

  void PostGlobalHigh(DispatchTask task) override {
    {
      std::lock_guard guard(m_Lock);
      m_Global.push_back(std::move(task));
    }
    m_GlobalWake.notify_one();
  }

  DispatchTimerId PostMainAfter(uint32_t delayMs, DispatchTask task) override {
    return PostAfter_(delayMs, std::move(task), false);
  }

  DispatchTimerId PostGlobalHighAfter(uint32_t delayMs, DispatchTask task) override {
    return PostAfter_(delayMs, std::move(task), true);
  }

  bool Cancel(DispatchTimerId id) override {
    std::lock_guard guard(m_Lock);
    // The map is ordered by due time, so finding an id takes a scan. A timer already handed to its
    // queue is no longer here: the result is false even if its task has yet to run.
    for (auto it = m_Timers.begin(); it != m_Timers.end(); ++it) {
      if (it->first.second == id) {
        m_Timers.erase(it);
        return true;
      }
    }
    return false;
  }

  uint64_t NowMs() override { return SteadyNowMs(); }

  void SetWakeHook(std::function<void()> hook) {
    std::lock_guard guard(m_Lock);
    m_WakeHook = std::move(hook);
  }

  void Drain() {
    for (;;) {
      DispatchTask task;
      {
        std::lock_guard guard(m_Lock);
        // The queue is checked again after each task, so tasks posted meanwhile run in this same
        // call.
        if (m_Main.empty()) return;
        task = std::move(m_Main.front());
        m_Main.pop_front();
      }
      task();
    }
  }

  void RunUntilStopped() {
    std::unique_lock lock(m_Lock);
    // A stop requested before the pump started ends it at once.
    while (!m_MainStop) {
      m_MainWake.wait(lock, [this] { return m_MainStop || !m_Main.empty(); });
      lock.unlock();
      // Also runs after a stop that arrives during the wait, so tasks queued by then still run
      // before the pump returns.
      Drain();
      lock.lock();
    }
    // Uses up the stop request, so the pump can be run again.
    m_MainStop = false;
  }

  void Stop() {
    {
      std::lock_guard guard(m_Lock);
      m_MainStop = true;
    }
    m_MainWake.notify_all();
  }

 private:
  struct Timer {
    DispatchTask task;
    bool global = false;
  };

  DispatchTimerId PostAfter_(uint32_t delayMs, DispatchTask task, bool global) {
    DispatchTimerId id;
    {
      std::lock_guard guard(m_Lock);
      id = ++m_NextTimerId;
      // Keyed by due time, then id: timers 4 and 5 both due at 1050 stay distinct and fire in the
      // order they were posted.
      m_Timers.emplace(std::pair{SteadyNowMs() + delayMs, id}, Timer{std::move(task), global});
    }
    m_TimerWake.notify_all();
    return id;
  }

  void GlobalLoop() {
    std::unique_lock lock(m_Lock);
    for (;;) {
      m_GlobalWake.wait(lock, [this] { return m_Exit || !m_Global.empty(); });
      // Empty here means exit was requested; while tasks remain, the worker keeps going even
      // during shutdown.
      if (m_Global.empty()) return;
      DispatchTask task = std::move(m_Global.front());
      m_Global.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  void TimerLoop() {
    std::unique_lock lock(m_Lock);
    while (!m_Exit) {
      if (m_Timers.empty()) {
        m_TimerWake.wait(lock);
        continue;
      }
      const uint64_t due = m_Timers.begin()->first.first;
      const uint64_t now = SteadyNowMs();
      if (due > now) {
        // A newly posted timer ends this wait early, and the loop then looks at the earliest one
        // again.
        m_TimerWake.wait_for(lock, std::chrono::milliseconds(due - now));
        continue;
      }
      Timer timer = std::move(m_Timers.begin()->second);
      m_Timers.erase(m_Timers.begin());
      // The post functions take m_Lock themselves, and it is not recursive.
      lock.unlock();
      if (timer.global)
        PostGlobalHigh(std::move(timer.task));
      else
        PostMain(std::move(timer.task));
      lock.lock();
    }
  }

  std::mutex m_Lock;
  std::condition_variable m_MainWake, m_GlobalWake, m_TimerWake;
  std::deque<DispatchTask> m_Main, m_Global;
  std::map<std::pair<uint64_t, DispatchTimerId>, Timer> m_Timers;
  DispatchTimerId m_NextTimerId = 0;
  std::function<void()> m_WakeHook;
  bool m_Exit = false;
  bool m_MainStop = false;
  std::vector<std::thread> m_Workers;
  std::thread m_TimerThread;
};

LinuxDispatcher& Linux() {
  static LinuxDispatcher dispatcher;
  return dispatcher;
}

std::atomic<IDispatcher*> g_Installed{nullptr};

}  // namespace

IDispatcher& Dispatcher() {
  IDispatcher* installed = g_Installed.load(std::memory_order_acquire);
  return installed ? *installed : Linux();
}

void DispatcherSet(IDispatcher* dispatcher) { g_Installed.store(dispatcher, std::memory_order_release); }

// The pump functions always act on the Linux dispatcher, even while another one is installed.
void MainQueueSetWakeHook(std::function<void()> hook) { Linux().SetWakeHook(std::move(hook)); }
void MainQueueDrain() { Linux().Drain(); }
void MainQueueRunUntilStopped() { Linux().RunUntilStopped(); }
void MainQueueStop() { Linux().Stop(); }

}  // namespace platform
