#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "FakeCommServices.h"
#include "ISEDeviceLifetimeTargets.h"
#include "PLSEventManualReset.h"
#include "SEComSvcListIteratorFind.h"
#include "SEComSvcListIteratorTransmit.h"
#include "SEComSvcListIteratorUpdate.h"
#include "SEListCommServices.h"
#include "ThreadBlocked.h"

namespace {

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
  std::atomic<int> framesSent{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const SEDisplayMonitorSection sent = Section(L"mon");
      for (int pass = 0; !writerDone || pass < 50; ++pass) {
        SEComSvcListIteratorDisplayTransmitFrame frame(sent, nullptr, 5120, _RECT{0, 0, 1280, 720});
        list.Iterate(frame, false);
        if (frame.ResultGet()) ++framesSent;
        SEComSvcListIteratorDisplayFind find(L"viewer-" + std::to_wstring(r), true);
        list.Iterate(find, false);
        ItsviewServerCommServiceDesktop* found = nullptr;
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
    for (int i = 0; i < kServices; ++i) list.Insert(services[(i * 3 + round) % kServices].get(), Section(L"mon"));
    SEComSvcListIteratorDisplayUnassignedUpdateResolution resize(L"mon", 1280 + 2 * (round % 2), 720);
    list.Iterate(resize, true);
    for (int i = 0; i < kServices; ++i) EXPECT_TRUE(list.Remove(services[(i * 5 + round) % kServices].get(), nullptr));
  }
  writerDone = true;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(0u, list.CountItemsGet());
  size_t received = 0;
  for (const auto& service : services) {
    for (const auto& text : service->Sent())
      EXPECT_EQ("frame 1280x720 pitch 5120 type 4 sub 0 q 0 fragments 4 rect 0,0,1280,720", text);
    received += service->Sent().size();
  }
  EXPECT_GE(received, static_cast<size_t>(framesSent.load()));
}

// A frame thread waiting for flow control holds the read lock; the main loop
// then wants to remove a connection. Readers that arrive after it must queue
// behind the removal instead of starving it.
TEST(ServiceListConcurrency, WaitingWriterGoesBeforeNewReaders) {
  FakeCommServiceDesktop slow(L"slow");
  FakeCommServiceDesktop other(L"other");
  SEListCommServicesDesktop list;
  list.Insert(&slow, Section(L"mon"));
  list.Insert(&other, Section(L"elsewhere"));

  PLSEventManualReset inWait;
  PLSEventManualReset release;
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
  EXPECT_EQ(0u, inWait.Wait(20000));

  std::thread mainLoop([&] {
    writerTid = ThreadIdGet();
    EXPECT_TRUE(list.Remove(&other, nullptr));
    writerFinished = 1;
  });
  while (writerTid == 0) std::this_thread::yield();
  EXPECT_TRUE(WaitUntilBlockedOn(writerTid, list, writerFinished));

  // The count the late reader sees tells whether the removal went first.
  std::atomic<uint32_t> countSeen{0};
  std::thread lateReader([&] {
    readerTid = ThreadIdGet();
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

}  // namespace
