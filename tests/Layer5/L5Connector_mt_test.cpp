/*
 * Checks how the layer-5 connector turns layer-4 connections into one service object each and what
 * it does on refusal, exit and failure. Listen runs on its own thread and pulls transports from
 * FakeL4Connector, which hands out what a test has queued. Each one is offered to TakingEvents,
 * which takes it over or refuses it. Tests wait for the recorded events, then call Exit and wait
 * for Listen to return before the fixture deletes the connector.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Eventually.h"
#include "L5Connector.h"
#include "L5RecordingEvents.h"
#include "L5TestViewer.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "SocketPairTransport.h"

namespace {

// A layer-4 connector that hands out the transports a test queues.
class FakeL4Connector : public ItsviewCommConnectorL4 {
 public:
  struct SubscribeCall {
    uint32_t address;
    uint16_t port;
    bool discovery;
    // Kept as the bare pointer, so a test can check that the connector passes the caller's buffer
    // through and not a copy.
    const uint8_t* reply;
    uint32_t replySize;
    std::string request;
  };

  bool Subscribe(uint32_t address, uint16_t port, bool discovery, const uint8_t* reply, uint32_t replySize,
                 const char* request, uint32_t requestLength) override {
    // The request is copied by its length, so the record does not depend on a terminating zero or
    // on the caller's buffer.
    m_Subscribes.push_back({address, port, discovery, reply, replySize, std::string(request, requestLength)});
    return m_SubscribeResult;
  }
  bool Unsubscribe() override {
    ++m_Unsubscribes;
    return true;
  }
  void Exit() override {
    std::lock_guard guard(m_Lock);
    // The flag is set under the lock and stays set, so a wait that starts after Exit also returns
    // at once when nothing is queued.
    m_Exit = true;
    m_Changed.notify_all();
  }
  bool WaitForConnection(ItsviewCommLayer4TransportInstance** transport, std::wostream& peer) override {
    std::unique_lock lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_Exit || !m_Queue.empty(); });
    // The queue decides, not the exit flag: transports queued before Exit are still handed out,
    // and false comes once it is empty.
    if (m_Queue.empty()) return false;
    *transport = m_Queue.front().first;
    peer << m_Queue.front().second;
    m_Queue.pop_front();
    return true;
  }

  // The queue holds bare pointers and deletes none of them; whoever receives the transport from
  // WaitForConnection takes it over.
  void Queue(ItsviewCommLayer4TransportInstance* transport, const std::wstring& peer) {
    std::lock_guard guard(m_Lock);
    m_Queue.emplace_back(transport, peer);
    m_Changed.notify_all();
  }

  // Has no lock, unlike the queue: the tests call Subscribe and read this on the same thread.
  std::vector<SubscribeCall> m_Subscribes;
  bool m_SubscribeResult = true;
  int m_Unsubscribes = 0;

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::deque<std::pair<ItsviewCommLayer4TransportInstance*, std::wstring>> m_Queue;
  bool m_Exit = false;
};

// Takes every connection over as the engine does, or refuses them all.
class TakingEvents : public L5RecordingEvents {
 public:
  bool ConnectedUnidentified(ItsviewServerCommServiceUnidentified* service) override {
    // Recorded before the decision, so a refused connection also counts as a ConnectedUnidentified
    // call.
    L5RecordingEvents::ConnectedUnidentified(service);
    if (!m_Take) return false;
    // This callback comes on the thread that runs Listen, not on the test's thread.
    std::lock_guard guard(m_Lock);
    m_Taken.push_back(service);
    return true;
  }
  ~TakingEvents() override {
    // As the engine removes a connection: stop (which releases the transport), then delete.
    for (ItsviewServerCommServiceUnidentified* service : m_Taken) {
      service->OperationStop(false);
      delete service;
    }
  }
  // Not guarded by the lock, so a test changes it before it starts Listen.
  bool m_Take = true;

 private:
  std::mutex m_Lock;
  std::vector<ItsviewServerCommServiceUnidentified*> m_Taken;
};

class L5ConnectorTest : public ::testing::Test {
 protected:
  L5ConnectorTest() { L5UtilDebugLevelSet(0xFFFFFFFF, nullptr); }
  ~L5ConnectorTest() override {
    // Deleting the connector in the destructor body means it goes before m_Events and m_L4, which
    // it uses. The taken services are deleted later still, by m_Events.
    tsviewCommL5ConnectorDelete(m_pConnector);
    L5UtilDebugLevelSet(0, nullptr);
  }

  std::future<void> ListenStart() {
    // The future's destructor waits for Listen to return, so a test has to call Exit before it
    // lets the future go.
    return std::async(std::launch::async, [&] { m_pConnector->Listen(&m_Events); });
  }

  FakeL4Connector m_L4;
  TakingEvents m_Events;
  ItsviewCommConnectorL5* m_pConnector = tsviewCommL5ConnectorCreate(&m_L4, 0, 28252);
  LogCapture m_Log;
};

TEST_F(L5ConnectorTest, SubscribeWithAndWithoutDiscovery) {
  const uint8_t reply[308] = {1};
  // A null reply means a subscription without discovery, passed down with size 0. With a reply,
  // discovery is on and the size is 308.
  ASSERT_TRUE(m_pConnector->Subscribe(nullptr, "TESSAVIEW-NET-CLIENT", 20));
  ASSERT_TRUE(m_pConnector->Subscribe(reply, "TESSAVIEW-NET-CLIENT", 20));
  ASSERT_EQ(2u, m_L4.m_Subscribes.size());
  EXPECT_FALSE(m_L4.m_Subscribes[0].discovery);
  EXPECT_EQ(0u, m_L4.m_Subscribes[0].replySize);
  EXPECT_TRUE(m_L4.m_Subscribes[1].discovery);
  EXPECT_EQ(308u, m_L4.m_Subscribes[1].replySize);
  EXPECT_EQ(reply, m_L4.m_Subscribes[1].reply);
  for (const auto& call : m_L4.m_Subscribes) {
    EXPECT_EQ(0u, call.address);
    EXPECT_EQ(28252, call.port);
    EXPECT_EQ("TESSAVIEW-NET-CLIENT", call.request);
  }
  m_L4.m_SubscribeResult = false;
  EXPECT_FALSE(m_pConnector->Subscribe(reply, "TESSAVIEW-NET-CLIENT", 20));
  EXPECT_TRUE(m_Log.Contains("L5Connector::Subscribe failed! m_pL4Connector->Subscribe"));
  m_pConnector->Unsubscribe();
  EXPECT_EQ(1, m_L4.m_Unsubscribes);
}

TEST_F(L5ConnectorTest, EachConnectionBecomesItsOwnCore) {
  auto listening = ListenStart();
  // The test does not delete the transports: each goes through the queue to its service, which
  // releases it when it is stopped.
  auto* first = new SocketPairTransport();
  auto* second = new SocketPairTransport();
  m_L4.Queue(first, L"127.0.0.1:50001");
  m_L4.Queue(second, L"10.0.0.7:50002");
  ASSERT_TRUE(EventuallyTrue([&] { return m_Events.CountGet("ConnectedUnidentified") == 2; }));
  const auto calls = m_Events.CallsGet();
  auto* core0 = static_cast<ItsviewServerCommServiceUnidentified*>(calls[0].service);
  auto* core1 = static_cast<ItsviewServerCommServiceUnidentified*>(calls[1].service);
  EXPECT_NE(core0, core1);
  // Exit reaches the fake, whose wait then returns false with an empty queue, and that ends
  // Listen.
  m_pConnector->Exit();
  // A bounded wait turns a Listen that does not return within 20 s into a failed assertion here.
  ASSERT_EQ(std::future_status::ready, listening.wait_for(std::chrono::seconds(20)));
  EXPECT_TRUE(m_Log.Contains("<< L5Connector::Listen"));
  EXPECT_EQ(0u, m_Events.CountGet("ProtocolError"));
  // A second Exit finds no layer-4 connector.
  m_pConnector->Exit();
  EXPECT_TRUE(m_Log.Contains("L5Connector::Exit failed! nullptr == m_pL4Connector"));
  m_pConnector->Unsubscribe();
  EXPECT_TRUE(m_Log.Contains("L5Connector::Unsubscribe failed! nullptr == m_pL4Connector"));
  EXPECT_FALSE(m_pConnector->Subscribe(nullptr, "", 0));
  EXPECT_TRUE(m_Log.Contains("L5Connector::Subscribe failed! nullptr == m_pL4Connector"));
}

TEST_F(L5ConnectorTest, EachCoreKeepsItsOwnPeerText) {
  // Refused identifications leave both cores to the engine, identity set.
  m_Events.IdentifiedResultSet(false);
  auto listening = ListenStart();
  const std::wstring peers[] = {L"127.0.0.1:50001", L"10.0.0.7:50002"};
  std::vector<int> viewers;
  for (const std::wstring& peer : peers) {
    auto* transport = new SocketPairTransport();
    // Fetched before queueing, because afterwards the transport belongs to the listening side and
    // may be in use on another thread.
    viewers.push_back(transport->ViewerSocketGet());
    m_L4.Queue(transport, peer);
  }
  ASSERT_TRUE(EventuallyTrue([&] { return m_Events.CountGet("ConnectedUnidentified") == 2; }));
  const auto calls = m_Events.CallsGet();
  const std::vector<uint8_t> identification = L5TestIdentification().BytesBuild();
  for (size_t i = 0; i < 2; ++i) {
    // calls[i] belongs to peers[i], since the fake hands out transports in queue order and a
    // single thread runs Listen.
    ASSERT_TRUE(static_cast<ItsviewServerCommServiceUnidentified*>(calls[i].service)->OperationStart());
    ASSERT_TRUE(L5TestWrite(viewers[i], identification.data(), identification.size()));
  }
  // The refused identification ends in a Disconnected event, so by then the identity compared
  // below has been set.
  ASSERT_TRUE(EventuallyTrue([&] { return m_Events.CountGet("Disconnected") == 2; }));
  for (size_t i = 0; i < 2; ++i) {
    auto* core = static_cast<ItsviewServerCommServiceUnidentified*>(calls[i].service);
    EXPECT_TRUE(core->IdentityCompare(L"VIEWER-0001", L"Tablet " + peers[i])) << i;
    // The other connection's address must not match. With a peer text shared by both services, one
    // of the two indexes would fail.
    EXPECT_FALSE(core->IdentityCompare(L"VIEWER-0001", L"Tablet " + peers[1 - i])) << i;
  }
  m_pConnector->Exit();
  ASSERT_EQ(std::future_status::ready, listening.wait_for(std::chrono::seconds(20)));
  for (const int viewer : viewers) close(viewer);
}

TEST_F(L5ConnectorTest, RefusedConnectionIsShutDownWhenListeningEnds) {
  m_Events.m_Take = false;
  // Taken before the transport is created, so the checks below measure this test's transport and
  // not others that may be alive.
  const int liveBefore = SocketPairTransport::LiveCountGet();
  auto listening = ListenStart();
  auto* transport = new SocketPairTransport();
  const int viewer = transport->ViewerSocketGet();
  m_L4.Queue(transport, L"127.0.0.1:50003");
  ASSERT_TRUE(m_Events.WaitFor("ProtocolError"));
  EXPECT_TRUE(
      m_Log.Contains("L5Connector::Listen failed! pCommunicationEvents->ConnectedUnidentified 127.0.0.1:50003"));
  EXPECT_EQ(liveBefore + 1, SocketPairTransport::LiveCountGet());  // kept until Listen ends
  m_pConnector->Exit();
  ASSERT_EQ(std::future_status::ready, listening.wait_for(std::chrono::seconds(20)));
  // Shutting the refused connection down when Listen ends must not report a second error.
  EXPECT_EQ(1u, m_Events.CountGet("ProtocolError"));
  EXPECT_EQ(liveBefore, SocketPairTransport::LiveCountGet());
  EXPECT_TRUE(L5TestWaitClosed(viewer));
}

// Global because the sink is a plain function without a context argument. It needs no lock here,
// as this test does not start Listen.
std::vector<std::wstring> g_SinkLines;
void Sink(const wchar_t* line) { g_SinkLines.emplace_back(line); }

TEST_F(L5ConnectorTest, TraceGoesToTheCallbackOrNowhere) {
  L5UtilDebugLevelSet(0xFFFFFFFF, Sink);
  m_pConnector->Exit();
  // The first Exit gives up the layer-4 connector, so this one fails and its message becomes the
  // last line in the sink.
  m_pConnector->Exit();
  ASSERT_FALSE(g_SinkLines.empty());
  EXPECT_NE(std::wstring::npos, g_SinkLines.back().find(L"L5Connector::Exit failed! nullptr == m_pL4Connector"));
  EXPECT_EQ(0u, g_SinkLines.back().rfind(L"L5 [", 0));
  // A sink replaces the normal output instead of adding to it, so the capture must not see the
  // message.
  EXPECT_FALSE(m_Log.Contains("L5Connector::Exit failed!"));
  g_SinkLines.clear();
  // A zero mask silences the trace even with a sink set: the failing Exit below must add no line.
  L5UtilDebugLevelSet(0, Sink);
  m_pConnector->Exit();
  EXPECT_TRUE(g_SinkLines.empty());
}

}  // namespace
