/*
 * Races stopStream against frame delivery, the display search and the start of capture, using real
 * threads. The first test steps the manager's queued work through a fake dispatcher while producer
 * threads deliver frames; the other two run a real main queue on its own thread, which has to be
 * told to stop before it can be joined. A fake display server records displays and streams, and
 * weak pointers show when the last pending step has let go of the manager.
 */
#include "VirtualDisplayManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "FakeDispatcher.h"
#include "FakeDisplayServer.h"
#include "FrameSamples.h"
#include "PLSEventManualReset.h"
#include "PlatformDispatch.h"

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

// Takes the hand-off's own lock, because producer threads may be delivering while the count is
// read.
size_t PendingRects(QueueUpdateFrameBuffer& handOff) {
  pthread_mutex_lock(&handOff.m_Lock);
  const size_t count = handOff.m_RectsDirty.size();
  pthread_mutex_unlock(&handOff.m_Lock);
  return count;
}

// Frames keep arriving on two threads while the monitor thread stops capture.
TEST(VirtualDisplayManagerConcurrency, NoFrameReachesTheHandOffAfterStopReturned) {
  platform::FakeDispatcher dispatcher;
  platform::DispatcherSet(&dispatcher);
  {
    // The inner scope ends the server while the fake dispatcher is still installed.
    platform::FakeDisplayServer server;
    for (int round = 0; round < 20; ++round) {
      auto manager = std::make_shared<VirtualDisplayManager>();
      QueueUpdateFrameBuffer handOff;
      PLANotificationQueue queue;
      handOff.m_pNotificationQueue = &queue;
      ASSERT_TRUE(manager->addVirtualDisplay(round, 640, 480, 60, "tessaview Display"));
      ASSERT_TRUE(manager->startStream(&handOff, 640, 480, 60));
      // Runs the queued search and start, without which there is no stream to fetch on the next
      // line.
      dispatcher.RunPending();
      auto stream = server.Streams().back();

      std::atomic<bool> stopped{false};
      std::vector<std::thread> producers;
      for (int t = 0; t < 2; ++t) {
        producers.emplace_back([&stream, &stopped] {
          auto sample = FrameSample({DirtyRect(1, 1, 8, 8)}, 640, 480);
          int after = 0;
          // Each producer goes on for 200 deliveries after it sees the flag, so many frames are
          // sure to arrive after the stop.
          while (after < 200) {
            stream->Deliver(sample.get());
            if (stopped.load()) ++after;
          }
        });
      }
      PLA_NOTIFICATION code = 0;
      // Waiting for the first notification makes the stop hit a stream that is already delivering.
      ASSERT_TRUE(queue.GetNextAvailable(code, 10000));
      ASSERT_EQ(code, PLA_NOTIFICATION_PRIORITY_01) << "frames are arriving";
      manager->stopStream();
      // Read after stopStream returned but before the producers learn of it. A frame let through
      // from here on would raise the later count above this one.
      const size_t atStop = PendingRects(handOff);
      stopped = true;
      for (auto& producer : producers) producer.join();
      EXPECT_EQ(PendingRects(handOff), atStop) << "round " << round;
      // Lets the completion of the stop run, which is where the display gets removed.
      dispatcher.Advance(100);
      EXPECT_TRUE(server.Displays().back().removed);
    }
  }
  platform::DispatcherSet(nullptr);
}

// A stop from another thread at any point of the search or the start leaves
// no capture running and no display behind.
TEST(VirtualDisplayManagerConcurrency, StopRacingSearchAndStartLeavesNothingRunning) {
  std::thread mainQueue([] { platform::MainQueueRunUntilStopped(); });
  platform::FakeDisplayServer server;
  for (int round = 0; round < 100; ++round) {
    auto manager = std::make_shared<VirtualDisplayManager>();
    const std::weak_ptr<VirtualDisplayManager> alive = manager;
    QueueUpdateFrameBuffer handOff;
    ASSERT_TRUE(manager->addVirtualDisplay(round, 640, 480, 60, "tessaview Display"));
    std::thread stopper;
    // Odd rounds let the stop race the search that a successful start has begun. Even rounds race
    // it against startStream itself, which may then win or lose, so its result is not checked.
    if (round % 2) {
      ASSERT_TRUE(manager->startStream(&handOff, 640, 480, 60));
      // The copied pointer keeps the manager alive for as long as the thread needs it.
      stopper = std::thread([manager] { manager->stopStream(); });
    } else {
      stopper = std::thread([manager] { manager->stopStream(); });
      manager->startStream(&handOff, 640, 480, 60);
    }
    stopper.join();
    manager->stopStream();  // the monitor thread's own stop, always last
    // Every round adds one display to the shared server, so the round number is also its index.
    const size_t index = static_cast<size_t>(round);
    ASSERT_TRUE(server.WaitFor([&] { return server.Displays()[index].removed; }, kLimit)) << "round " << round;
    manager.reset();
    // Every search step, completion and follow-up holds the manager.
    ASSERT_TRUE(EventuallyTrue([&] { return alive.expired(); })) << "round " << round;
    // Looked at only once the manager is gone, when no late step can start a stream any more.
    for (const auto& stream : server.Streams()) EXPECT_FALSE(stream->Running()) << "round " << round;
  }
  platform::MainQueueStop();
  mainQueue.join();
}

// The console's main thread is busy (a long task on the main queue): the
// search's retry is timed off the main queue and still finds the display.
TEST(VirtualDisplayManagerConcurrency, SearchRetriesWhileTheMainQueueIsBusy) {
  // The real dispatcher is needed here, since the fake one has neither a busy main queue nor
  // timers that run by themselves.
  platform::DispatcherSet(nullptr);
  PLSEventManualReset mainBusy(false), release(false);
  std::thread mainQueue([] { platform::MainQueueRunUntilStopped(); });
  platform::Dispatcher().PostMain([&] {
    mainBusy.Set();
    release.Wait(0xFFFFFFFF);
  });
  // The search must not begin until the long task really occupies the main queue.
  ASSERT_EQ(mainBusy.Wait(10000), PLS_WAIT_OBJECT_0);
  {
    platform::FakeDisplayServer server;
    // Two queries miss the display and the third finds it, hence the count of 3 below.
    server.script.hiddenForQueries = 2;
    auto manager = std::make_shared<VirtualDisplayManager>();
    QueueUpdateFrameBuffer handOff;
    EXPECT_TRUE(manager->addVirtualDisplay(1, 640, 480, 60, "tessaview Display"));
    EXPECT_TRUE(manager->startStream(&handOff, 640, 480, 60));
    EXPECT_TRUE(server.WaitFor([&] { return !server.Streams().empty(); }, kLimit));
    EXPECT_EQ(server.ContentQueries(), 3);
    manager->stopStream();
    // The main queue is still blocked at this point, so the removal cannot depend on it.
    EXPECT_TRUE(server.WaitFor([&] { return server.Displays().back().removed; }, kLimit));
    // The stop's follow-up is on the main queue.
    release.Set();
    const std::weak_ptr<VirtualDisplayManager> alive = manager;
    manager.reset();
    EXPECT_TRUE(EventuallyTrue([&] { return alive.expired(); }));
  }
  platform::MainQueueStop();
  mainQueue.join();
}

}  // namespace
