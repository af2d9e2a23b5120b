#pragma once
// A non-blocking pipe that carries wake-ups only; its bytes have no meaning.
#include <atomic>
#include <cstdint>

class L4Pipe {
 public:
  L4Pipe();
  ~L4Pipe();
  L4Pipe(const L4Pipe&) = delete;
  L4Pipe& operator=(const L4Pipe&) = delete;

  // Writes one byte; a full pipe drops it, which loses no wake-up.
  void Signal();
  // Reads until the pipe is empty.
  void Drain();
  int ReadDescriptorGet() const { return m_Read; }

 private:
  int m_Read = -1;
  int m_Write = -1;
};

// An exit request that a thread sees at once, also in the middle of a wait.
class L4ExitRequest {
 public:
  void Clear();
  void Raise();
  bool IsRaised() const { return m_Raised.load(); }
  // Readable once raised; for waits on other descriptors too.
  int DescriptorGet() const { return m_Pipe.ReadDescriptorGet(); }
  // Waits at most milliseconds; true when the request was raised.
  bool Await(int milliseconds);

 private:
  L4Pipe m_Pipe;
  std::atomic<bool> m_Raised{false};
};

// Waits until the descriptor is ready for the events or the pipe is signalled.
enum class L4WaitResult { Ready, Woken, Timeout, Failed };
// timeoutMs < 0 waits without limit; wake may be -1 (no wake-up source).
L4WaitResult L4WaitReadyOrWoken(int descriptor, short events, int wake, int timeoutMs);
