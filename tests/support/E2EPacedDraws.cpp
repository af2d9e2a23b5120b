/*
 * A thread draws on absolute deadlines and publishes each issue time through an atomic counter, so
 * a test can follow it without a lock. Start, called once, returns when that thread has prepared
 * the desktop, has failed to open it, or 30 seconds have passed.
 */
#include "E2EPacedDraws.h"

#include "E2ECpuTime.h"
#include "Eventually.h"

E2EPacedDraws::E2EPacedDraws(double perSecond, size_t count, Prepare prepare, Draw draw)
    : m_Interval(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond))),
      m_Prepare(std::move(prepare)),
      m_Draw(std::move(draw)),
      m_IssueTimes(count) {}

E2EPacedDraws::~E2EPacedDraws() {
  m_Stop = true;
  if (m_Thread.joinable()) m_Thread.join();
}

bool E2EPacedDraws::Start() {
  m_Thread = std::thread([this] {
    E2EDesktop desktop;
    if (!desktop.IsOpen()) {
      m_Opened = -1;
      return;
    }
    if (m_Prepare) m_Prepare(desktop);
    // The first draw is timed from when the server could do it.
    desktop.Sync();
    m_Opened = 1;
    const double cpuStart = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID);
    auto next = Clock::now();
    // Deadlines build on the first one, not on the last draw: at 20 ms intervals, a first draw
    // that takes 50 ms is followed at once by the two overdue ones.
    for (size_t index = 0; index < m_IssueTimes.size() && !m_Stop; ++index, next += m_Interval) {
      std::this_thread::sleep_until(next);
      m_IssueTimes[index] = Clock::now();
      // Stored after the time, with release order: a reader that sees index + 1 also sees entry
      // index.
      m_Issued.store(index + 1, std::memory_order_release);
      m_Draw(desktop, index);
    }
    m_CpuMs = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
  });
  EventuallyTrue([this] { return m_Opened.load() != 0; }, std::chrono::seconds(30));
  return m_Opened.load() == 1;
}

double E2EPacedDraws::CpuMsGet() {
  // Unlike the destructor this requests no stop, so the remaining draws are still issued.
  if (m_Thread.joinable()) m_Thread.join();
  return m_CpuMs;
}
