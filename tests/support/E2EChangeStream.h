#pragma once
// Keeps an area of the desktop changing, as a playing video would: a thread
// with its own X connection repaints it in alternating colours at a steady
// pace until the object goes.
#include <atomic>
#include <thread>

class E2EChangeStream {
 public:
  E2EChangeStream(int x, int y, int width, int height, int intervalMs = 20);
  ~E2EChangeStream();
  E2EChangeStream(const E2EChangeStream&) = delete;
  E2EChangeStream& operator=(const E2EChangeStream&) = delete;

  long ChangesGet() const { return m_Changes.load(); }

 private:
  std::atomic<bool> m_Stop{false};
  std::atomic<long> m_Changes{0};
  std::thread m_Thread;
};
