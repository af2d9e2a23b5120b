#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Eventually.h"
#include "L4Connector.h"
#include "L4Loopback.h"
#include "L5RecordingEvents.h"
#include "L5TestViewer.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLUPList.h"
#include "PreferencesSandbox.h"
#include "SEUtil.h"
#include "SIDiscoveryReply.h"
#include "SIServerEventsConnectors.h"
#include "TlsPskTestClient.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr char kPassword[] = "0123ABCD";
constexpr char kKeyText[] = "0123ABCD7C3E90B4D25F68E1C04A9B37F2D8065E";
constexpr char kOtherSuffix[] = "00112233445566778899AABBCCDDEEFF";

uint16_t ListenPortGet() { return static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->PortGet(); }

// Does with each accepted connection what the engine's main loop does: starts
// it, and at the end stops and deletes what it was handed.
class ListenerTestEngine : public L5RecordingEvents {
 public:
  bool ConnectedUnidentified(ItsviewServerCommServiceUnidentified* service) override {
    L5RecordingEvents::ConnectedUnidentified(service);
    if (m_Refuse) {
      ++m_Refused;
      return false;
    }
    service->OperationStart();
    return true;
  }
  void Refuse() { m_Refuse = true; }
  // The newest identified display service.
  ItsviewServerCommServiceDesktop* DesktopLastGet() {
    ItsviewServerCommServiceDesktop* desktop = nullptr;
    for (const Call& call : CallsGet())
      if (call.name == "ConnectionIdentifiedDesktop")
        desktop = static_cast<ItsviewServerCommServiceDesktop*>(call.service);
    return desktop;
  }

  // Waits until every accepted connection was identified, ended or refused,
  // then removes those not removed yet.
  void RemoveAll() {
    EXPECT_TRUE(EventuallyTrue(
        [&] {
          return CountGet("ConnectedUnidentified") ==
                 CountGet("ConnectionIdentifiedDesktop") + CountGet("Disconnected") + m_Refused;
        },
        std::chrono::seconds(30)));
    const std::vector<Call> calls = CallsGet();
    for (; m_Removed < calls.size(); ++m_Removed) {
      const Call& call = calls[m_Removed];
      if (call.name == "ConnectionIdentifiedDesktop") {
        auto* desktop = static_cast<ItsviewServerCommServiceDesktop*>(call.service);
        desktop->CommonGet()->Disconnect(false);
        delete desktop;
      } else if (call.name == "Disconnected") {
        auto* core = static_cast<ItsviewServerCommServiceUnidentified*>(call.service);
        core->OperationStop(false);
        delete core;
      }
    }
  }

 private:
  std::atomic<bool> m_Refuse{false};
  std::atomic<size_t> m_Refused{0};
  size_t m_Removed = 0;
};

class ConnectorsListener : public ::testing::Test {
 protected:
  ConnectorsListener() {
    tsviewCommL4DebugLevelSet(0xFFFFFFFF, nullptr);
    tsviewCommL5DebugLevelSet(0xFFFFFFFF, nullptr);
    m_Connectors.ListenEndpointSet(kLoopback, 0);
  }
  ~ConnectorsListener() override {
    m_Connectors.OnConnectorsDisable(false);
    for (int viewer : m_Viewers) close(viewer);
    m_Engine.RemoveAll();
    tsviewCommL4DebugLevelSet(0, nullptr);
    tsviewCommL5DebugLevelSet(0, nullptr);
  }

  void Encrypt() {
    ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 1));
    ASSERT_TRUE(PLUPList::GetInstance().StringSet(L"EncryptionPassword", L"0123ABCD"));
  }
  // Enables and waits until the listener listens (the port is then current).
  bool Enable(bool resumed = false) {
    LogCapture log;
    int32_t bubble = 0;
    return m_Connectors.OnConnectorsEnable(resumed, &m_Engine, bubble) && bubble == 0 &&
           EventuallyTrue([&] { return log.Contains(">> L5Connector::Listen"); });
  }
  int Connect() {
    const int viewer = L4TestConnect(ListenPortGet());
    if (viewer >= 0) m_Viewers.push_back(viewer);
    return viewer;
  }
  // A TLS 1.2 viewer with the key text that identifies; true when the engine was told.
  bool TlsViewerIdentifies(const std::string& keyText) {
    const size_t before = m_Engine.CountGet("ConnectionIdentifiedDesktop");
    TlsTestClient viewer(keyText.c_str(), kTls12, "PSK");
    const std::vector<uint8_t> identification = L5TestIdentification().BytesBuild();
    if (!viewer.Open(ListenPortGet()) || !viewer.Handshake() ||
        !viewer.Write(identification.data(), identification.size()))
      return false;
    return EventuallyTrue([&] { return m_Engine.CountGet("ConnectionIdentifiedDesktop") > before; },
                          std::chrono::seconds(20));
  }
  // A plain viewer that identifies; true when the engine was told.
  bool PlainViewerIdentifies() {
    const size_t before = m_Engine.CountGet("ConnectionIdentifiedDesktop");
    const int viewer = Connect();
    const std::vector<uint8_t> identification = L5TestIdentification().BytesBuild();
    if (viewer < 0 || !L5TestWrite(viewer, identification.data(), identification.size())) return false;
    return EventuallyTrue([&] { return m_Engine.CountGet("ConnectionIdentifiedDesktop") > before; },
                          std::chrono::seconds(20));
  }

  PreferencesSandbox m_Preferences;
  ListenerTestEngine m_Engine;
  SIServerEventsConnectors m_Connectors;
  std::vector<int> m_Viewers;
};

TEST_F(ConnectorsListener, PlainViewerIsReportedIdentified) {
  LogCapture log;
  ASSERT_TRUE(Enable());
  ASSERT_TRUE(PlainViewerIdentifies());
  EXPECT_EQ(1u, m_Engine.CountGet("ConnectedUnidentified"));
  EXPECT_TRUE(log.Contains("SIServerEvents::ConnectorL4NetTcpGet_ failed! EncryptionSslSet"));
}

TEST_F(ConnectorsListener, InvalidIdentificationClosesTheConnection) {
  ASSERT_TRUE(Enable());
  const int viewer = Connect();
  L5TestIdentification identification;
  identification.versionMinor = 6;
  const std::vector<uint8_t> bytes = identification.BytesBuild();
  ASSERT_TRUE(L5TestWrite(viewer, bytes.data(), bytes.size()));
  ASSERT_TRUE(m_Engine.WaitFor("Disconnected"));
  EXPECT_EQ(0u, m_Engine.CountGet("ConnectionIdentifiedDesktop"));
  // The engine removes the unidentified service, which ends the connection.
  m_Engine.RemoveAll();
  EXPECT_TRUE(L5TestWaitClosed(viewer));
}

TEST_F(ConnectorsListener, RefusedConnectionIsClosedWhenListeningEnds) {
  m_Engine.Refuse();
  ASSERT_TRUE(Enable());
  const int viewer = Connect();
  ASSERT_TRUE(m_Engine.WaitFor("ProtocolError"));
  m_Connectors.OnConnectorsDisable(false);
  EXPECT_EQ(1u, m_Engine.CountGet("ProtocolError"));
  EXPECT_TRUE(L5TestWaitClosed(viewer));
}

TEST_F(ConnectorsListener, EnableAndDisableTwice) {
  for (int round = 0; round < 2; ++round) {
    LogCapture log;
    ASSERT_TRUE(Enable(round == 1));
    ASSERT_TRUE(PlainViewerIdentifies()) << round;
    m_Connectors.OnConnectorsDisable(round == 1);
    EXPECT_EQ(1u, log.Lines("<< L5Connector::Listen").size()) << round;
    EXPECT_LT(L4TestConnect(ListenPortGet()), 0) << "still listening after disable, round " << round;
  }
  // A second disable in a row returns at once.
  m_Connectors.OnConnectorsDisable(true);
}

TEST_F(ConnectorsListener, DisableRightAfterEnableNeverHangs) {
  for (int round = 0; round < 20; ++round) {
    int32_t bubble = 0;
    ASSERT_TRUE(m_Connectors.OnConnectorsEnable(false, &m_Engine, bubble));
    auto disabled = std::async(std::launch::async, [&] { m_Connectors.OnConnectorsDisable(false); });
    ASSERT_EQ(std::future_status::ready, disabled.wait_for(std::chrono::seconds(20))) << round;
  }
  ASSERT_TRUE(Enable());
  EXPECT_TRUE(PlainViewerIdentifies());
}

TEST_F(ConnectorsListener, ViewerWithThePreSharedKeyIdentifiesOverTls) {
  Encrypt();
  ASSERT_TRUE(Enable());
  struct Case {
    TlsVersions versions;
    const char* cipherList;
  };
  size_t identified = 0;
  for (const Case& c : {Case{kTls12, "PSK"}, Case{kTls13, nullptr}}) {
    TlsTestClient client(kKeyText, c.versions, c.cipherList);
    ASSERT_TRUE(client.Open(ListenPortGet()));
    ASSERT_TRUE(client.Handshake());
    const std::vector<uint8_t> identification = L5TestIdentification().BytesBuild();
    ASSERT_TRUE(client.Write(identification.data(), identification.size()));
    ASSERT_TRUE(EventuallyTrue([&] { return m_Engine.CountGet("ConnectionIdentifiedDesktop") > identified; },
                               std::chrono::seconds(20)));
    ++identified;
    EXPECT_TRUE(m_Engine.DesktopLastGet()->CommonGet()->IsEncrypted());
  }
}

// Only the password is the user's: a suffix key in the preferences file
// neither locks out the viewers nor lets another key in.
TEST_F(ConnectorsListener, ASuffixInThePreferencesLeavesTheKeyAsViewersHaveIt) {
  Encrypt();
  ASSERT_TRUE(PLUPList::GetInstance().StringSet(L"EncryptionPskSuffix", L"00112233445566778899AABBCCDDEEFF"));
  ASSERT_TRUE(Enable());
  EXPECT_FALSE(TlsViewerIdentifies(std::string(kPassword) + kOtherSuffix));
  EXPECT_TRUE(TlsViewerIdentifies(kKeyText));
}

// Tests that share another suffix with their viewers give it to the connectors.
TEST_F(ConnectorsListener, ASuffixGivenToTheConnectorsIsTheOneUsed) {
  Encrypt();
  m_Connectors.PreSharedKeySuffixSet(kOtherSuffix);
  ASSERT_TRUE(Enable());
  EXPECT_TRUE(TlsViewerIdentifies(std::string(kPassword) + kOtherSuffix));
}

TEST_F(ConnectorsListener, WrongKeyAndPlainViewerAreRefusedWithTls) {
  Encrypt();
  LogCapture log;
  ASSERT_TRUE(Enable());
  for (const TlsVersions versions : {kTls12, kTls13}) {
    TlsTestClient wrong("00112233445566778899AABBCCDDEEFF", versions, "PSK");
    ASSERT_TRUE(wrong.Open(ListenPortGet()));
    // TLS 1.3 finishes the client's side before the server checks the key.
    if (wrong.Handshake()) {
      uint8_t byte;
      EXPECT_FALSE(wrong.Read(&byte, 1));
    }
  }
  const int plain = Connect();
  const std::vector<uint8_t> identification = L5TestIdentification().BytesBuild();
  L5TestWrite(plain, identification.data(), identification.size());
  // The handshakes run on the connections' own threads: each fails there and
  // ends its connection before it identified. Once the plain one is closed,
  // all three were reported, so the wait below sees them all.
  EXPECT_TRUE(L5TestWaitClosed(plain));
  m_Engine.RemoveAll();
  EXPECT_EQ(3u, m_Engine.CountGet("ConnectedUnidentified"));
  EXPECT_EQ(3u, m_Engine.CountGet("Disconnected"));
  EXPECT_EQ(0u, m_Engine.CountGet("ConnectionIdentifiedDesktop"));
  EXPECT_EQ(3u, log.Lines("L4SocketTcpCommSSL::ReceiveIdentification failed! SSL_accept").size());
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.find(kKeyText)) << line;
    EXPECT_EQ(std::string::npos, line.find(kPassword)) << line;
    EXPECT_EQ(std::string::npos, line.find("7C3E90B4")) << line;
  }
}

// A viewer's datagram socket on loopback.
std::vector<uint8_t> DiscoveryAsk(uint16_t port, const std::string& request) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const timeval limit{20, 0};  // a missing reply fails the test instead of hanging it
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(kLoopback);
  server.sin_port = htons(port);
  sendto(socket, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  std::vector<uint8_t> reply(2048);
  const ssize_t got = recv(socket, reply.data(), reply.size(), 0);
  reply.resize(got > 0 ? static_cast<size_t>(got) : 0);
  close(socket);
  return reply;
}

TEST_F(ConnectorsListener, DiscoveryAnswersWithTheReplyOfThisListeningPeriod) {
  for (const bool tls : {false, true}) {
    if (tls) Encrypt();
    ASSERT_TRUE(Enable());
    const std::vector<uint8_t> reply = DiscoveryAsk(ListenPortGet(), "TESSAVIEW-NET-CLIENT");
    ASSERT_EQ(308u, reply.size());
    // The configured port (here 0, any free port) as the reply builder writes it.
    const SIDiscoveryReply expected = SIDiscoveryReplyBuild(SIDiscoveryHostNameGet(), 0, tls);
    EXPECT_EQ(0, std::memcmp(expected.data(), reply.data(), 308)) << tls;
    uint32_t flags;
    std::memcpy(&flags, reply.data() + 0x118, 4);
    EXPECT_EQ(tls ? 0x3Bu : 0x2Bu, flags);
    m_Connectors.OnConnectorsDisable(false);
  }
}

// Holds a port of one kind on loopback.
class PortHolder {
 public:
  explicit PortHolder(int type) {
    m_Socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    bind(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (type == SOCK_STREAM) listen(m_Socket, 1);
    m_Port = L4TestLocalPort(m_Socket);
  }
  ~PortHolder() { close(m_Socket); }
  uint16_t PortGet() const { return m_Port; }

 private:
  int m_Socket;
  uint16_t m_Port;
};

TEST_F(ConnectorsListener, PortInUseLeavesNoListenerAndSaysSo) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  // TCP taken: nothing starts. UDP taken: the accept thread started and must end again.
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    auto holder = std::make_unique<PortHolder>(type);
    m_Connectors.ListenEndpointSet(kLoopback, holder->PortGet());
    LogCapture log;
    int32_t bubble = 0;
    EXPECT_TRUE(m_Connectors.OnConnectorsEnable(false, &m_Engine, bubble));  // the listener reports later
    const std::string line = "SIThreadListener::Run no listener: viewers cannot connect (port in use?)";
    ASSERT_TRUE(EventuallyTrue([&] { return log.Lines(line).size() == 4; })) << type;
    for (const char* family : {"SI [", "SE [", "L4 [", "L5 ["}) {
      bool found = false;
      for (const std::string& text : log.Lines(line)) found |= text.rfind(family, 0) == 0;
      EXPECT_TRUE(found) << family << " " << type;
    }
    EXPECT_TRUE(log.Contains("SIThreadListener::Run failed! m_pCommLayer5Connector->Subscribe"));
    // Once the port is free the listener takes it at its next try, by itself.
    holder.reset();
    ASSERT_TRUE(EventuallyTrue([&] { return log.Contains("SIThreadListener::Run listening: viewers can connect now"); },
                               std::chrono::seconds(20)))
        << type;
    EXPECT_TRUE(PlainViewerIdentifies()) << type;
    m_Connectors.OnConnectorsDisable(false);
  }
  SEUtilDebugLevelSet(0, 0, nullptr);
  // The layer-4 connector was left clean for the next listening period.
  m_Connectors.ListenEndpointSet(kLoopback, 0);
  ASSERT_TRUE(Enable());
  EXPECT_TRUE(PlainViewerIdentifies());
}

}  // namespace
