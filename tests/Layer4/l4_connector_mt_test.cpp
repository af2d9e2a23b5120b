#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "Eventually.h"
#include "L4Connector.h"
#include "L4Loopback.h"
#include "L4OpenSSLContext.h"
#include "LogCapture.h"
#include "ThreadBlocked.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsviewCommL4DebugLevelSet(0xFFFFFFFF, nullptr);
    ASSERT_TRUE(m_Connector.Subscribe(kLoopback, 0, false, nullptr, 0, nullptr, 0));
    ASSERT_NE(0, m_Connector.PortGet());
  }
  void TearDown() override {
    m_Connector.Unsubscribe();
    for (int client : m_Clients) close(client);
    tsviewCommL4DebugLevelSet(0, nullptr);
  }

  int Connect(uint32_t source = kLoopback) {
    const int client = L4TestConnect(m_Connector.PortGet(), source);
    if (client >= 0) m_Clients.push_back(client);
    return client;
  }

  // Hands out one transport; the peer text is returned through peer.
  std::unique_ptr<ItsviewCommLayer4TransportInstance> Take(std::wstring& peer) {
    ItsviewCommLayer4TransportInstance* transport = nullptr;
    std::wostringstream stream;
    if (!m_Connector.WaitForConnection(&transport, stream)) return nullptr;
    peer = stream.str();
    return std::unique_ptr<ItsviewCommLayer4TransportInstance>(transport);
  }

  L4OpenSSLContext m_Context;
  L4Connector m_Connector{&m_Context};
  std::vector<int> m_Clients;
};

std::wstring PeerText(int client, const std::string& address = "127.0.0.1") {
  return std::wstring(address.begin(), address.end()) + L":" + std::to_wstring(L4TestLocalPort(client));
}

// Bounded wait for a trace line that another thread writes.
bool LogLineAwait(const LogCapture& log, const std::string& fragment) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!log.Contains(fragment)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(ConnectorTest, HandsOutQueuedConnectionsOldestFirstWithThePeerText) {
  const int first = Connect();
  const int second = Connect();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  std::wstring peer;
  auto transport = Take(peer);
  ASSERT_TRUE(transport);
  EXPECT_EQ(PeerText(first), peer);
  EXPECT_FALSE(transport->IsEncrypted());
  transport = Take(peer);
  ASSERT_TRUE(transport);
  EXPECT_EQ(PeerText(second), peer);
}

TEST_F(ConnectorTest, QueuedConnectionsAreClosedWhenListeningEnds) {
  LogCapture log;
  const int first = Connect();
  const int second = Connect();
  ASSERT_GE(second, 0);
  // Stop accepting once the last one is queued.
  ASSERT_TRUE(LogLineAwait(log, "Client is connected:127.0.0.1:" + std::to_string(L4TestLocalPort(second))));
  m_Connector.Unsubscribe();
  // They belonged to that listening period: closed, never handed out later.
  EXPECT_TRUE(L4TestClosedWithin(first, 20000));
  EXPECT_TRUE(L4TestClosedWithin(second, 20000));
  EXPECT_TRUE(log.Contains("L4ConnectionEnumerator::Unsubscribe closed 2 queued connections"));
  EXPECT_EQ(0u, m_Connector.AdmissionGet().CountGet());
  m_Connector.Exit();
  std::wstring peer;
  EXPECT_FALSE(Take(peer));
  // A later subscription is not ended by the earlier exit request.
  ASSERT_TRUE(m_Connector.Subscribe(kLoopback, 0, false, nullptr, 0, nullptr, 0));
  const int third = Connect();
  auto transport = Take(peer);
  ASSERT_TRUE(transport);
  EXPECT_EQ(PeerText(third), peer);
}

TEST_F(ConnectorTest, UnidentifiedConnectionsAreLimitedInAllAndPerAddress) {
  m_Connector.AdmissionGet().LimitsSet({.total = 4, .perAddress = 2, .identificationMs = 60000});
  LogCapture log;
  // Peer 127.0.0.2 gets two places; its third connection is closed at once.
  const int a1 = Connect(0x7F000002), a2 = Connect(0x7F000002), a3 = Connect(0x7F000002);
  EXPECT_TRUE(L4TestClosedWithin(a3, 20000));
  EXPECT_TRUE(log.Contains("L4ThreadConnectionListener::Run refused! Too many unidentified connections 127.0.0.2:"));
  // Other peers fill the rest; a peer holding nearly as many as the most is
  // refused once every place is taken.
  const int b1 = Connect(0x7F000003), c1 = Connect(0x7F000004), b2 = Connect(0x7F000003);
  EXPECT_TRUE(L4TestClosedWithin(b2, 20000));
  for (const int open : {a1, a2, b1, c1}) EXPECT_FALSE(L4TestClosedWithin(open, 0));
  EXPECT_EQ(4u, m_Connector.AdmissionGet().CountGet());
  // A peer holding none takes the place of the oldest connection of the peer
  // holding the most.
  const int d1 = Connect(0x7F000005);
  EXPECT_TRUE(L4TestClosedWithin(a1, 20000));
  for (const int open : {a2, b1, c1, d1}) EXPECT_FALSE(L4TestClosedWithin(open, 0));
  EXPECT_EQ(4u, m_Connector.AdmissionGet().CountGet());

  std::wstring peer;
  L4TestIdentificationRecord record;
  auto takenOver = Take(peer);
  ASSERT_TRUE(takenOver);
  EXPECT_EQ(PeerText(a1, "127.0.0.2"), peer);
  EXPECT_FALSE(takenOver->ReceiveIdentification(&record));
  // An identified connection keeps its place until it is served; one that
  // goes gives it back.
  auto served = Take(peer);
  ASSERT_TRUE(served);
  const std::vector<uint8_t> identification = L4TestIdentificationBytes();
  ASSERT_TRUE(L4TestSendAll(a2, identification.data(), identification.size()));
  ASSERT_TRUE(served->ReceiveIdentification(&record));
  EXPECT_EQ(4u, m_Connector.AdmissionGet().CountGet());
  served->AdmissionPlaceGet()->Release();
  EXPECT_EQ(3u, m_Connector.AdmissionGet().CountGet());
  auto gone = Take(peer);
  ASSERT_TRUE(gone);
  gone.reset();
  EXPECT_EQ(2u, m_Connector.AdmissionGet().CountGet());
  const int a4 = Connect(0x7F000002), e1 = Connect(0x7F000006);
  for (const int open : {a4, e1}) EXPECT_FALSE(L4TestClosedWithin(open, 0));
  ASSERT_TRUE(Take(peer));
  EXPECT_EQ(PeerText(c1, "127.0.0.4"), peer);
}

TEST_F(ConnectorTest, ThePlaceOutlastsTheTransportWithItsHolder) {
  const int client = Connect();
  std::wstring peer;
  auto transport = Take(peer);
  ASSERT_TRUE(transport);
  std::shared_ptr<ItsviewCommLayer4AdmissionPlace> place = transport->AdmissionPlaceGet();
  ASSERT_TRUE(place);
  transport.reset();
  EXPECT_TRUE(L4TestClosedWithin(client, 20000));
  EXPECT_EQ(1u, m_Connector.AdmissionGet().CountGet());
  place.reset();
  EXPECT_EQ(0u, m_Connector.AdmissionGet().CountGet());
}

TEST_F(ConnectorTest, AnIdentificationMustArriveBeforeTheDeadline) {
  m_Connector.AdmissionGet().LimitsSet({.identificationMs = 300});
  const std::vector<uint8_t> identification = L4TestIdentificationBytes();
  struct Case {
    const char* what;
    size_t bytesSent;  // of the identification
    bool identified;
  };
  for (const Case& c : {Case{"silent", 0, false}, Case{"header only", 128, false}, Case{"whole", 462, true}}) {
    LogCapture log;
    const int client = Connect();
    std::wstring peer;
    auto transport = Take(peer);
    ASSERT_TRUE(transport) << c.what;
    if (c.bytesSent > 0) {
      ASSERT_TRUE(L4TestSendAll(client, identification.data(), c.bytesSent)) << c.what;
    }
    L4TestIdentificationRecord record;
    EXPECT_EQ(c.identified, transport->ReceiveIdentification(&record)) << c.what;
    EXPECT_EQ(!c.identified, log.Contains("L4SocketTcpConnected::ReceiveIdentification failed! Time-out")) << c.what;
  }
}

TEST_F(ConnectorTest, ExitWakesABlockedWait) {
  bool result = true;
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    waiterId = ThreadIdGet();
    std::wstring peer;
    result = Take(peer) != nullptr;
  });
  // Only an exit that finds the waiter asleep in its poll shows the wake-up.
  EXPECT_TRUE(ThreadBlockedAwait(waiterId, ThreadSyscallIn({SYS_poll, SYS_ppoll})));
  m_Connector.Exit();
  waiter.join();
  EXPECT_FALSE(result);
}

TEST_F(ConnectorTest, AQueuedConnectionIsHandedOutBeforeAPendingExitEndsTheWait) {
  const int client = Connect();
  ASSERT_GE(client, 0);
  // Admitted, so the accept thread is past its wait; once it waits again the
  // connection is queued.
  ASSERT_TRUE(EventuallyTrue([&] { return m_Connector.AdmissionGet().CountGet() == 1; }, std::chrono::seconds(20)));
  ASSERT_TRUE(ThreadBlockedAwait(0, ThreadSyscallIn({SYS_poll, SYS_ppoll})));
  m_Connector.Exit();
  std::wstring peer;
  auto transport = Take(peer);
  ASSERT_TRUE(transport);
  EXPECT_EQ(PeerText(client), peer);
  EXPECT_FALSE(Take(peer));
}

TEST_F(ConnectorTest, AHandedOutTransportCarriesBytes) {
  const int client = Connect();
  std::wstring peer;
  auto transport = Take(peer);
  ASSERT_TRUE(transport);
  ASSERT_TRUE(L4TestSendAll(client, "ping", 4));
  uint8_t got[4];
  ASSERT_TRUE(transport->ReceiveSynchronous(got, 4));
  EXPECT_EQ(0, memcmp(got, "ping", 4));
}

TEST_F(ConnectorTest, SubscribeRefusesIncompleteDiscoveryAndABusyPort) {
  L4OpenSSLContext context;
  L4Connector other(&context);
  LogCapture log;
  // The port of the running listener is taken.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(other.Subscribe(kLoopback, m_Connector.PortGet(), false, nullptr, 0, nullptr, 0));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, errors.find("L4SocketTcpListener::Listen bind failed: "));
  EXPECT_TRUE(log.Contains("L4Connector::Subscribe m_ThreadConnectionListener.Start failed!"));
  // With discovery asked for, an empty request fails after the accept thread started.
  const uint8_t reply[4] = {};
  EXPECT_FALSE(other.Subscribe(kLoopback, 0, true, reply, sizeof reply, "", 0));
  EXPECT_TRUE(log.Contains("L4Connector::Subscribe failed! Invalid discovery parameters"));
  EXPECT_TRUE(other.Unsubscribe());
}

TEST_F(ConnectorTest, TransientAcceptFailureIsRetried) {
  // The client socket exists before the descriptor limit is lowered; the
  // accept then fails with EMFILE until the limit is raised again.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  m_Clients.push_back(client);
  rlimit original{};
  getrlimit(RLIMIT_NOFILE, &original);
  rlimit lowered = original;
  lowered.rlim_cur = static_cast<rlim_t>(client + 1);
  LogCapture log;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(m_Connector.PortGet());
  ASSERT_EQ(0, connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  // Wait for the first failed accept: the line is written before the back-off.
  const bool failed = LogLineAwait(log, "L4ThreadConnectionListener::Run failed! m_SocketServerListener.Accept");
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &original));
  ASSERT_TRUE(failed);
  std::wstring peer;
  auto transport = Take(peer);
  ASSERT_TRUE(transport);
  EXPECT_EQ(PeerText(client), peer);
}

}  // namespace
