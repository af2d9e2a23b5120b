#pragma once
// Draws into the desktop at a steady rate, as an application animating at
// that rate would: a thread with its own X connection issues a fixed number
// of draws and keeps the time each one was issued.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "E2EDesktop.h"

class E2EPacedDraws {
 public:
  using Clock = std::chrono::steady_clock;
  // prepare runs once on the drawing thread before the first draw.
  using Prepare = std::function<void(E2EDesktop&)>;
  using Draw = std::function<void(E2EDesktop&, size_t index)>;

  E2EPacedDraws(double perSecond, size_t count, Prepare prepare, Draw draw);
  ~E2EPacedDraws();
  E2EPacedDraws(const E2EPacedDraws&) = delete;
  E2EPacedDraws& operator=(const E2EPacedDraws&) = delete;

  // Starts drawing; false when the desktop could not be opened.
  bool Start();
  // Draws issued so far; their issue times are readable.
  size_t IssuedGet() const { return m_Issued.load(std::memory_order_acquire); }
  Clock::time_point IssueTimeGet(size_t index) const { return m_IssueTimes[index]; }
  size_t CountGet() const { return m_IssueTimes.size(); }
  // Waits until every draw is issued; then the drawing thread's CPU time.
  double CpuMsGet();

 private:
  const Clock::duration m_Interval;
  const Prepare m_Prepare;
  const Draw m_Draw;
  std::vector<Clock::time_point> m_IssueTimes;
  std::atomic<size_t> m_Issued{0};
  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Opened{0};  // 1 drawing, -1 no desktop
  double m_CpuMs = 0;
  std::thread m_Thread;
};
