// Speaker (audio) viewers are not served: each one is told so (GUI bubble 7)
// and its connection is closed and released, so viewers that keep connecting
// as speakers leave no threads, descriptors or half-closed sockets behind, and
// a stop leaves no speaker behind either (the leak checker watches).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "ItsviewCommConnectorL4.h"
#include "L4Connector.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr int kCycles = 20;

L4Admission& AdmissionGet() { return static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->AdmissionGet(); }
constexpr unsigned kTcpCloseWait = 8;

TEST(HostileSpeakers, ChurnLeavesThreadsAndDescriptorsAtTheIdleCount) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  const size_t threadsIdle = ThreadCount();
  const size_t descriptorsIdle = DescriptorCount();
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    // A speaker keeps its place among the connections not served yet until
    // its threads have ended, after the pause before its end is reported:
    // an address has only so many at a time.
    ASSERT_TRUE(EventuallyTrue([] { return AdmissionGet().CountGet() < AdmissionGet().LimitsGet().perAddress; },
                               kE2EWaitLimit))
        << cycle;
    E2EViewer speaker(u"HOSTILE-SPEAKER-" + std::u16string(1, static_cast<char16_t>(u'A' + cycle % 26)));
    speaker.m_Identification.clientType = 3;
    ASSERT_TRUE(speaker.Connect(engine.PortGet())) << cycle;
    ASSERT_TRUE(engine.CallbackWait("bubble 7", static_cast<size_t>(cycle))) << cycle;
    // The server ends the connection itself.
    EXPECT_TRUE(speaker.WaitClosed()) << cycle;
    EXPECT_TRUE(speaker.m_Frames.empty());
  }
  EXPECT_TRUE(
      EventuallyTrue([&] { return ThreadCount() == threadsIdle && DescriptorCount() == descriptorsIdle; },
                     kE2EWaitLimit))
      << "threads " << ThreadCount() << " (idle " << threadsIdle << "), descriptors " << DescriptorCount()
      << " (idle " << descriptorsIdle << ")";
  EXPECT_EQ(0u, TcpConnectionCount(engine.PortGet(), kTcpCloseWait));
  EXPECT_TRUE(EventuallyTrue([] { return AdmissionGet().CountGet() == 0; }, kE2EWaitLimit));
  EXPECT_EQ(0u, engine.CallbackCount("connected "));
}

// Speakers still ending when the engine stops (one of them already replaced
// by a later speaker of the same device) are disconnected and released by the
// stop, before their close reports could come: no connection thread outlives
// the engine.
TEST(HostileSpeakers, StopReleasesTheSpeakersStillEnding) {
  {
    // Process-wide threads start with the first engine and stay.
    E2EEngine first;
    ASSERT_TRUE(first.Started());
  }
  const size_t threadsBefore = ThreadCount();
  std::vector<std::unique_ptr<E2EViewer>> speakers;
  {
    E2EEngine engine;
    ASSERT_TRUE(engine.Started());
    for (const char16_t* id : {u"HOSTILE-SPEAKER-X", u"HOSTILE-SPEAKER-X", u"HOSTILE-SPEAKER-Y"}) {
      speakers.push_back(std::make_unique<E2EViewer>(id));
      speakers.back()->m_Identification.clientType = 3;
      ASSERT_TRUE(speakers.back()->Connect(engine.PortGet()));
      ASSERT_TRUE(engine.CallbackWait("bubble 7", speakers.size()));
    }
  }
  EXPECT_TRUE(EventuallyTrue([&] { return ThreadCount() <= threadsBefore; }, kE2EWaitLimit))
      << ThreadCount() << " threads, " << threadsBefore << " before the engine started";
  for (const auto& speaker : speakers) EXPECT_TRUE(speaker->WaitClosed());
}

}  // namespace
