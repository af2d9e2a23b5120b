#pragma once
// Dispatch stand-in: a main queue that the program pumps, a concurrent global
// high-priority queue, and run-after-delay with cancellation.
#include <cstdint>
#include <functional>

namespace platform {

using DispatchTask = std::function<void()>;
using DispatchTimerId = uint64_t;

class IDispatcher {
 public:
  virtual ~IDispatcher() = default;
  virtual void PostMain(DispatchTask task) = 0;
  virtual void PostGlobalHigh(DispatchTask task) = 0;
  // Run the task on the main queue, or on the global high-priority queue, after
  // the delay; 0 is never a valid id. The global one needs no main thread.
  virtual DispatchTimerId PostMainAfter(uint32_t delayMs, DispatchTask task) = 0;
  virtual DispatchTimerId PostGlobalHighAfter(uint32_t delayMs, DispatchTask task) = 0;
  // True when the task was still pending and will not run.
  virtual bool Cancel(DispatchTimerId id) = 0;
  // Milliseconds on the dispatcher's monotonic clock.
  virtual uint64_t NowMs() = 0;
};

// The process-wide dispatcher: the Linux one unless a test installed another.
IDispatcher& Dispatcher();
// Installs a dispatcher (tests); nullptr restores the Linux one.
void DispatcherSet(IDispatcher* dispatcher);

// Main-queue pump of the Linux dispatcher. The program either runs
// MainQueueRunUntilStopped on its main thread, or its UI loop installs a wake
// hook (called on any thread when work arrives) and calls MainQueueDrain there.
void MainQueueSetWakeHook(std::function<void()> hook);
void MainQueueDrain();
void MainQueueRunUntilStopped();
void MainQueueStop();

}  // namespace platform
