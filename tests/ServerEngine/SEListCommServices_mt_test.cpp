/*
 * Runs the service list from several threads and checks what its locking and ownership promise.
 * Two kinds of walk are compared: Iterate keeps the lock for the whole walk, so a service that
 * waits holds up a removal and the readers behind it, while IterateHeld keeps references and lets
 * the list change meanwhile. To reach a known state, a test makes a fake service wait inside its
 * flow-control callback, acts from other threads, and then releases it. Results are compared after
 * the threads have been joined or have signalled through atomics and events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "FakeCommServices.h"
#include "ISEDeviceLifetimeTargets.h"
#include "PLSEventManualReset.h"
#include "SEComSvcListIteratorFind.h"
#include "SEComSvcListIteratorTransmit.h"
#include "SEComSvcListIteratorUpdate.h"
#include "SEListCommServices.h"
#include "ThreadBlocked.h"

namespace {

// Quality and subsampling keep their defaults, which is why the frame text expected further down
// reads "sub 0 q 0".
SEDisplayMonitorSection Section(const std::wstring& name, int32_t width = 1280) {
  SEDisplayMonitorSection section(name);
  SEDisplayMonitorSectionSettings settings;
  settings.Width = width;
  settings.Height = 720;
  settings.EncodingType = 4;
  settings.FragmentCount = 4;
  section.SettingsSet(settings);
  return section;
}

// True once the thread sleeps on the list's lock; false when it finished instead.
bool WaitUntilBlockedOn(pid_t tid, const SEListCommServicesDesktop& list, const std::atomic<int>& finished) {
  // The range covers the whole list object, so sleeping on a lock stored inside it counts,
  // whichever member that is. In finished, -1 means still running; another value ends the wait
  // early.
  return ThreadBlockedAwait(tid, ThreadFutexOn(&list, sizeof list), [&] { return finished != -1; });
}

TEST(ServiceListConcurrency, ReadersDuringInsertsAndRemovals) {
  constexpr int kServices = 8;
  constexpr int kRounds = 150;
  constexpr int kReaders = 4;
  std::vector<std::unique_ptr<FakeCommServiceDesktop>> services;
  for (int i = 0; i < kServices; ++i)
    services.push_back(std::make_unique<FakeCommServiceDesktop>(L"viewer-" + std::to_wstring(i)));
  SEListCommServicesDesktop list;
  std::atomic<bool> writerDone{false};
  // Counts walks that handed the frame over, not the services that took it.
  std::atomic<int> framesSent{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const SEDisplayMonitorSection sent = Section(L"mon");
      // A reader goes on until the writer is done and it has made at least 50 passes. If the
      // writer finishes during pass 10, the reader still runs on to 50, so the checks are made
      // even when threads start late.
      for (int pass = 0; !writerDone || pass < 50; ++pass) {
        SEComSvcListIteratorDisplayTransmitFrame frame(sent, nullptr, 5120, _RECT{0, 0, 1280, 720});
        list.Iterate(frame, false);
        if (frame.ResultGet()) ++framesSent;
        SEComSvcListIteratorDisplayFind find(L"viewer-" + std::to_wstring(r), true);
        list.Iterate(find, false);
        ItsviewServerCommServiceDesktop* found = nullptr;
        // The service may be listed or not at this moment, so a miss is fine; a hit must be the
        // right service.
        if (find.ResultGet(&found)) {
          EXPECT_EQ(services[r].get(), found);
        }
        SEDisplayMonitorSection value;
        if (list.Enumerate(0, &value)) {
          EXPECT_TRUE(value.NameEquals(L"mon"));
        }
        EXPECT_LE(list.CountItemsGet(), static_cast<uint32_t>(kServices));
      }
    });
  }

  for (int round = 0; round < kRounds; ++round) {
    // 3 and 8 share no factor, so a round inserts all eight services once in a scattered order:
    // round 0 gives 0, 3, 6, 1, 4, 7, 2, 5. The removal below steps by 5 and gives 0, 5, 2, 7, 4,
    // 1, 6, 3, so entries leave in a different order than they came.
    for (int i = 0; i < kServices; ++i) list.Insert(services[(i * 3 + round) % kServices].get(), Section(L"mon"));
    // Mixes a walk in write mode in among the readers; the requested width alternates between 1280
    // and 1282.
    SEComSvcListIteratorDisplayUnassignedUpdateResolution resize(L"mon", 1280 + 2 * (round % 2), 720);
    list.Iterate(resize, true);
    for (int i = 0; i < kServices; ++i) EXPECT_TRUE(list.Remove(services[(i * 5 + round) % kServices].get(), nullptr));
  }
  // Has to come before the joins, since the readers loop until they see it.
  writerDone = true;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(0u, list.CountItemsGet());
  size_t received = 0;
  for (const auto& service : services) {
    for (const auto& text : service->Sent())
      EXPECT_EQ("frame 1280x720 pitch 5120 type 4 sub 0 q 0 fragments 4 rect 0,0,1280,720", text);
    received += service->Sent().size();
  }
  // At least, not equal: a walk that reaches three services adds 1 to framesSent but 3 to
  // received.
  EXPECT_GE(received, static_cast<size_t>(framesSent.load()));
}

// A walk holds the read lock for a while (here a flow-control wait walked
// under the lock); the main loop then wants to remove a connection. Readers
// that arrive after it must queue behind the removal instead of starving it.
TEST(ServiceListConcurrency, WaitingWriterGoesBeforeNewReaders) {
  FakeCommServiceDesktop slow(L"slow");
  FakeCommServiceDesktop other(L"other");
  SEListCommServicesDesktop list;
  list.Insert(&slow, Section(L"mon"));
  // Its section has another name, so the flow-control walk passes it by and it can be removed
  // without touching the service that waits.
  list.Insert(&other, Section(L"elsewhere"));

  PLSEventManualReset inWait;
  PLSEventManualReset release;
  // Runs on the frame thread from within Iterate, so the read lock stays held until release is
  // set. The wait has a limit, so a failing test still comes to an end.
  slow.onFlowControlWait = [&] {
    inWait.Set();
    ASSERT_EQ(0u, release.Wait(20000));
  };
  std::atomic<int> writerFinished{-1};
  std::atomic<int> lateReaderFinished{-1};
  std::atomic<pid_t> writerTid{0};
  std::atomic<pid_t> readerTid{0};

  std::thread frameThread([&] {
    SEComSvcListIteratorDisplayFlowControlWait wait(L"mon", Section(L"mon"));
    list.Iterate(wait, false);
  });
  // From here on the read lock is known to be held. A removal started earlier might get the lock
  // first and never block.
  EXPECT_EQ(0u, inWait.Wait(20000));

  std::thread mainLoop([&] {
    // Published before the blocking call, because the test needs the id to see whether this thread
    // sleeps.
    writerTid = ThreadIdGet();
    EXPECT_TRUE(list.Remove(&other, nullptr));
    writerFinished = 1;
  });
  while (writerTid == 0) std::this_thread::yield();
  // The removal must be asleep on the lock before the late reader starts, otherwise the order of
  // arrival would be chance.
  EXPECT_TRUE(WaitUntilBlockedOn(writerTid, list, writerFinished));

  // The count the late reader sees tells whether the removal went first.
  std::atomic<uint32_t> countSeen{0};
  std::thread lateReader([&] {
    readerTid = ThreadIdGet();
    // Reads 1 when the removal went first and 2 when this reader overtook it.
    countSeen = list.CountItemsGet();
    lateReaderFinished = 1;
  });
  while (readerTid == 0) std::this_thread::yield();
  EXPECT_TRUE(WaitUntilBlockedOn(readerTid, list, lateReaderFinished));
  EXPECT_EQ(-1, writerFinished.load());
  EXPECT_EQ(-1, lateReaderFinished.load());

  release.Set();
  frameThread.join();
  mainLoop.join();
  lateReader.join();
  EXPECT_EQ(1u, countSeen.load());
  EXPECT_EQ(1, slow.flowControlWaits.load());
}

// Walks that wait on a viewer (IterateHeld) hold references to the services
// instead of the lock: the main loop's inserts and removals go on meanwhile,
// and a service removed during such a walk lives until the walk lets it go.

// Counts its own deletion.
class CountedDesktop : public FakeCommServiceDesktop {
 public:
  CountedDesktop(const std::wstring& id, std::atomic<int>& deleted) : FakeCommServiceDesktop(id), m_Deleted(deleted) {}
  ~CountedDesktop() override { ++m_Deleted; }

 private:
  // Refers to the test's counter, so the counter has to be declared before the objects and outlive
  // them.
  std::atomic<int>& m_Deleted;
};

// A frame thread in a flow-control wait on a viewer that does not answer
// until the test lets it.
class HeldWalk {
 public:
  HeldWalk(SEListCommServicesDesktop& list, FakeCommServiceDesktop& silent) {
    // The callback is set before the thread starts, so the walk can't miss it. It signals first
    // and then waits without limit, which leaves End as the way out. It refers to this object, so
    // the service may be waited on just while the object lives.
    silent.onFlowControlWait = [this] { m_InWait.Set(), m_Release.Wait(PLS_INFINITE); };
    m_Thread = std::thread([&list] {
      SEComSvcListIteratorDisplayFlowControlWait wait(L"mon", Section(L"mon"));
      list.IterateHeld(wait);
    });
  }
  // Covers a test left early by a failed ASSERT: destroying a std::thread that is still joinable
  // would terminate the process.
  ~HeldWalk() { End(); }
  bool Waiting() { return m_InWait.Wait(20000) == PLS_WAIT_OBJECT_0; }
  // May be called again, as the destructor does after a test's own call: the event is simply set
  // once more and joinable is false after the first join.
  void End() {
    m_Release.Set();
    if (m_Thread.joinable()) m_Thread.join();
  }

 private:
  PLSEventManualReset m_InWait;
  PLSEventManualReset m_Release;
  std::thread m_Thread;
};

TEST(ServiceListHeldWalk, WritersAndReadersGoOnWhileAViewerIsWaitedFor) {
  FakeCommServiceDesktop silent(L"silent");
  FakeCommServiceDesktop other(L"other");
  FakeCommServiceDesktop newcomer(L"newcomer");
  SEListCommServicesDesktop list;
  list.Insert(&silent, Section(L"mon"));
  list.Insert(&other, Section(L"elsewhere"));
  HeldWalk walk(list, silent);
  ASSERT_TRUE(walk.Waiting());

  std::atomic<bool> mainLoopDone{false};
  std::thread mainLoop([&] {
    EXPECT_TRUE(list.Remove(&other, nullptr));
    list.Insert(&newcomer, Section(L"mon"));
    SEComSvcListIteratorDisplayFlowControlStart start(L"mon", Section(L"mon"));
    list.Iterate(start, false);
    mainLoopDone = true;
  });
  // Taken before the walk is released, since a blocked writer would finish afterwards as well. The
  // check itself waits until both threads are joined, so a failure leaves none running.
  const bool done = EventuallyTrue([&] { return mainLoopDone.load(); }, std::chrono::seconds(20));
  walk.End();
  mainLoop.join();
  EXPECT_TRUE(done) << "the list's writer waited for the viewer";
  // Two at the start, less the removed one, plus the newcomer.
  EXPECT_EQ(2u, list.CountItemsGet());
  EXPECT_EQ(1, newcomer.flowControlStarts.load());
  // The walk visited what was listed when it began, not the newcomer.
  EXPECT_EQ(1, silent.flowControlWaits.load());
  EXPECT_EQ(0, newcomer.flowControlWaits.load());
}

TEST(ServiceListHeldWalk, AServiceRemovedDuringTheWalkLivesUntilTheWalkEnds) {
  std::atomic<int> deleted{0};
  auto* silent = new CountedDesktop(L"silent", deleted);
  SEListCommServicesDesktop list;
  list.InsertOwned(silent, Section(L"mon"));
  HeldWalk walk(list, *silent);
  ASSERT_TRUE(walk.Waiting());

  std::shared_ptr<ItsviewServerCommServiceDesktop> removed = list.Remove(silent, nullptr);
  ASSERT_TRUE(removed);
  // Drops the reference that Remove returned. The walk now holds the last one, so the service is
  // no longer listed but still alive.
  removed.reset();
  EXPECT_EQ(0, deleted.load());
  EXPECT_EQ(0u, list.CountItemsGet());
  // Joins the walk's thread, so its references are gone before the counter is read.
  walk.End();
  EXPECT_EQ(1, deleted.load());
}

TEST(ServiceListHeldWalk, OwnedServicesAreDeletedOnceAndOthersNever) {
  std::atomic<int> deleted{0};
  // Lives on the stack and is destroyed after the last check, so the counts below come from owned
  // services alone.
  CountedDesktop borrowed(L"borrowed", deleted);
  {
    SEListCommServicesDesktop list;
    auto* owned = new CountedDesktop(L"owned", deleted);
    list.InsertOwned(owned, Section(L"mon"));
    list.InsertOwned(owned, Section(L"mon", 640));  // a new value, still one owner
    list.Insert(&borrowed, Section(L"mon"));
    SEDisplayMonitorSection value;
    // The returned pointer is a temporary that ends with this statement, so the service is already
    // deleted when the counter is read two checks later.
    EXPECT_TRUE(list.Remove(owned, &value));
    EXPECT_EQ(640, value.Width);
    EXPECT_EQ(1, deleted.load());
    EXPECT_TRUE(list.Remove(&borrowed, nullptr));
    EXPECT_EQ(1, deleted.load());
    EXPECT_FALSE(list.Remove(&borrowed, nullptr));

    list.InsertOwned(new CountedDesktop(L"cleared", deleted), Section(L"mon"));
    list.RemoveAll();
    EXPECT_EQ(2, deleted.load());
    list.InsertOwned(new CountedDesktop(L"left", deleted), Section(L"mon"));
  }
  // The list's end deletes what it still owned.
  EXPECT_EQ(3, deleted.load());
}

}  // namespace
