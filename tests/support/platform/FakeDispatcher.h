#pragma once
// Deterministic dispatcher for tests: nothing runs until the test pumps it.
#include <cstddef>
#include <cstdint>

#include "PlatformDispatch.h"

namespace platform {

class FakeDispatcher : public IDispatcher {
 public:
  FakeDispatcher();
  ~FakeDispatcher() override;
  void PostMain(DispatchTask task) override;
  void PostGlobalHigh(DispatchTask task) override;
  DispatchTimerId PostMainAfter(uint32_t delayMs, DispatchTask task) override;
  // One virtual clock and one order for timers of both queues.
  DispatchTimerId PostGlobalHighAfter(uint32_t delayMs, DispatchTask task) override;
  bool Cancel(DispatchTimerId id) override;
  uint64_t NowMs() override;

  // Runs queued tasks (main and global, in posting order) until none is left;
  // returns how many ran.
  size_t RunPending();
  // Moves the virtual clock forward, running each due timer at its time, in
  // order, together with the tasks it posts.
  void Advance(uint64_t ms);
  size_t PendingTimers();

 private:
  struct State;
  State* m_State;
};

}  // namespace platform
