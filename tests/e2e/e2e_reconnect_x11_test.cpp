// A viewer that leaves takes its monitor and its connection's threads with
// it, and on its return gets the connector it had.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

// The serial numbers (connectors) of the virtual monitors.
std::set<uint32_t> SerialsGet() {
  std::set<uint32_t> serials;
  for (const auto& monitor : E2EVirtualDisplaysGet()) serials.insert(monitor.serialNumber);
  return serials;
}

TEST(EndToEndReconnect, MonitorAndThreadsGoWithTheViewerWhichComesBackToItsConnector) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  const size_t idleThreads = ThreadCount();

  auto first = std::make_unique<E2EViewer>(u"E2E-RECONNECT-A");
  ASSERT_TRUE(first->Connect(engine.PortGet()));
  ASSERT_TRUE(engine.CallbackWait("connected E2E-RECONNECT-A"));
  ASSERT_TRUE(first->ReceiveUntil([&] { return !first->m_Frames.empty(); }));
  const std::set<uint32_t> firstSerials = SerialsGet();
  ASSERT_EQ(1u, firstSerials.size());
  const size_t streamingThreads = ThreadCount();
  EXPECT_GT(streamingThreads, idleThreads);

  first.reset();  // closes the connection
  EXPECT_TRUE(engine.CallbackWait("disconnected E2E-RECONNECT-A"));
  EXPECT_TRUE(EventuallyTrue([] { return E2EVirtualDisplaysGet().empty(); }, kE2EWaitLimit));
  EXPECT_TRUE(EventuallyTrue([&] { return ThreadCount() <= idleThreads; }, kE2EWaitLimit))
      << ThreadCount() << " threads, " << idleThreads << " before the viewer came";

  // Another viewer comes while the first is away; the first then gets back
  // the connector it had.
  E2EViewer other(u"E2E-RECONNECT-B");
  ASSERT_TRUE(other.Connect(engine.PortGet()));
  ASSERT_TRUE(engine.CallbackWait("connected E2E-RECONNECT-B"));
  ASSERT_EQ(1u, E2EVirtualDisplaysAwait(1).size());
  const std::set<uint32_t> otherSerials = SerialsGet();

  E2EViewer again(u"E2E-RECONNECT-A");
  ASSERT_TRUE(again.Connect(engine.PortGet()));
  ASSERT_TRUE(engine.CallbackWait("connected E2E-RECONNECT-A", 2));
  ASSERT_TRUE(again.ReceiveUntil([&] { return !again.m_Frames.empty(); }));
  ASSERT_EQ(2u, E2EVirtualDisplaysAwait(2).size());
  std::set<uint32_t> serials = SerialsGet();
  for (uint32_t serial : otherSerials) serials.erase(serial);
  EXPECT_EQ(firstSerials, serials);
}

}  // namespace
