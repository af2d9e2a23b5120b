/*
 * Repaints one rectangle until the destructor sets the stop flag and joins. The sleep is not cut
 * short, so joining can take about one interval.
 */
#include "E2EChangeStream.h"

#include <chrono>

#include "E2EDesktop.h"

E2EChangeStream::E2EChangeStream(int x, int y, int width, int height, int intervalMs)
    : m_Thread([this, x, y, width, height, intervalMs] {
        E2EDesktop desktop;
        if (!desktop.IsOpen()) return;
        static constexpr uint32_t kColours[] = {0xE04020, 0x2040E0, 0x20C060};
        // Pacing only: what the tests wait for is what the viewer receives.
        for (auto next = std::chrono::steady_clock::now(); !m_Stop.load();
             next += std::chrono::milliseconds(intervalMs)) {
          // fetch_add gives the old count: 0, 1, 2, 3 pick colours 0, 1, 2, 0.
          desktop.RectFill(x, y, width, height, kColours[m_Changes.fetch_add(1) % 3]);
          std::this_thread::sleep_until(next);
        }
      }) {}

E2EChangeStream::~E2EChangeStream() {
  m_Stop = true;
  m_Thread.join();
}
