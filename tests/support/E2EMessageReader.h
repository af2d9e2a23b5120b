#pragma once
// Reads a viewer's connection on a thread of its own and acknowledges each
// frame message as soon as its last byte is in: what the test then does with
// the messages (decoding them) delays neither their arrival times nor the
// server's flow control.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "SmplHeader.h"
#include "ViewerConnection.h"

class E2EMessageReader {
 public:
  struct Message {
    SmplHeader header;
    std::vector<uint8_t> payload;
    std::chrono::steady_clock::time_point received;  // when its last byte was read
    bool frameStart = false;                         // the first message of a frame update
  };

  explicit E2EMessageReader(ViewerConnection& connection);
  ~E2EMessageReader();
  E2EMessageReader(const E2EMessageReader&) = delete;
  E2EMessageReader& operator=(const E2EMessageReader&) = delete;

  // The next message, waiting up to the limit; false when none came.
  bool Next(Message& message, int limitMs);
  // Stops reading; then the reading thread's CPU time.
  double StopAndCpuMsGet();

 private:
  void Run_();

  ViewerConnection& m_Connection;
  std::mutex m_Lock;
  std::condition_variable m_Arrived;
  std::deque<Message> m_Messages;
  std::atomic<bool> m_Stop{false};
  double m_CpuMs = 0;
  std::thread m_Thread;
};
