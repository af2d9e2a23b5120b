/*
 * Keeps posted tasks in one queue and delayed ones in a map sorted by due time on a virtual clock.
 * Tasks run on the thread that calls RunPending or Advance. The lock is released around each task,
 * so other threads can post meanwhile.
 */
#include "FakeDispatcher.h"

#include <deque>
#include <map>
#include <mutex>

namespace platform {

struct FakeDispatcher::State {
  std::recursive_mutex lock;
  std::deque<DispatchTask> queued;
  // Keyed by due time, then id, so timers due together run in the order they were posted: two 50
  // ms timers set at time 0 sort as (50, 1) and (50, 2).
  std::map<std::pair<uint64_t, DispatchTimerId>, DispatchTask> timers;
  DispatchTimerId nextId = 0;
  uint64_t now = 0;
};

FakeDispatcher::FakeDispatcher() : m_State(new State) {}
FakeDispatcher::~FakeDispatcher() { delete m_State; }

void FakeDispatcher::PostMain(DispatchTask task) {
  std::lock_guard guard(m_State->lock);
  m_State->queued.push_back(std::move(task));
}

void FakeDispatcher::PostGlobalHigh(DispatchTask task) { PostMain(std::move(task)); }

DispatchTimerId FakeDispatcher::PostMainAfter(uint32_t delayMs, DispatchTask task) {
  std::lock_guard guard(m_State->lock);
  const DispatchTimerId id = ++m_State->nextId;
  m_State->timers.emplace(std::pair{m_State->now + delayMs, id}, std::move(task));
  return id;
}

DispatchTimerId FakeDispatcher::PostGlobalHighAfter(uint32_t delayMs, DispatchTask task) {
  return PostMainAfter(delayMs, std::move(task));
}

// Searches by the second half of the key, as the caller does not know the due time. A timer that
// has started is already out of the map, so the answer is false.
bool FakeDispatcher::Cancel(DispatchTimerId id) {
  std::lock_guard guard(m_State->lock);
  for (auto it = m_State->timers.begin(); it != m_State->timers.end(); ++it) {
    if (it->first.second == id) {
      m_State->timers.erase(it);
      return true;
    }
  }
  return false;
}

uint64_t FakeDispatcher::NowMs() {
  std::lock_guard guard(m_State->lock);
  return m_State->now;
}

size_t FakeDispatcher::RunPending() {
  size_t ran = 0;
  for (;;) {
    DispatchTask task;
    {
      std::lock_guard guard(m_State->lock);
      if (m_State->queued.empty()) return ran;
      task = std::move(m_State->queued.front());
      m_State->queued.pop_front();
    }
    task();
    ++ran;
  }
}

// From 100, Advance(50) aims at 150. A timer due at 120 sets the clock to 120; if it posts another
// after 20 ms, that one is due at 140 and still runs in this call, while one after 40 ms stays for
// later.
void FakeDispatcher::Advance(uint64_t ms) {
  uint64_t target;
  {
    std::lock_guard guard(m_State->lock);
    target = m_State->now + ms;
  }
  // Tasks already queued run at the old time, before the clock moves.
  RunPending();
  for (;;) {
    DispatchTask task;
    {
      std::lock_guard guard(m_State->lock);
      if (m_State->timers.empty() || m_State->timers.begin()->first.first > target) {
        m_State->now = target;
        break;
      }
      m_State->now = m_State->timers.begin()->first.first;
      task = std::move(m_State->timers.begin()->second);
      m_State->timers.erase(m_State->timers.begin());
    }
    task();
    RunPending();
  }
}

size_t FakeDispatcher::PendingTimers() {
  std::lock_guard guard(m_State->lock);
  return m_State->timers.size();
}

}  // namespace platform
