#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "L4Connector.h"
#include "L4OpenSSLContext.h"
#include "L4ThreadNetDiscovery.h"
#include "LogCapture.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr char kRequest[] = "TESSAVIEW-NET-CLIENT";
constexpr uint32_t kRequestLength = 20;

// A 308-byte reply as the server interface fills it.
std::vector<uint8_t> ReplyBuild(const std::u16string& hostName, uint16_t port, uint32_t flags) {
  std::vector<uint8_t> reply(308, 0);
  memcpy(reply.data(), hostName.data(), std::min<size_t>(hostName.size(), 127) * 2);
  memcpy(reply.data() + 0x104, &port, 2);
  const uint32_t eleven = 11, major = 4, minor = 8;
  memcpy(reply.data() + 0x108, &eleven, 4);
  memcpy(reply.data() + 0x110, &major, 4);
  memcpy(reply.data() + 0x114, &minor, 4);
  memcpy(reply.data() + 0x118, &flags, 4);
  return reply;
}

// A viewer's datagram socket on loopback.
class ViewerSocket {
 public:
  // source: the loopback address to send from (host byte order); limit: the
  // longest wait for a datagram.
  explicit ViewerSocket(uint32_t source = kLoopback, long limitSeconds = 20) {
    m_Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const timeval limit{limitSeconds, 0};  // a missing reply fails the test instead of hanging it
    setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(source);
    bind(m_Socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  ~ViewerSocket() { close(m_Socket); }
  bool Send(uint16_t port, const std::string& text) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(kLoopback);
    server.sin_port = htons(port);
    return sendto(m_Socket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server) ==
           static_cast<ssize_t>(text.size());
  }
  // The next datagram; empty when none arrived.
  std::vector<uint8_t> Receive(bool wait) {
    std::vector<uint8_t> buffer(2048);
    const ssize_t got = recv(m_Socket, buffer.data(), buffer.size(), wait ? 0 : MSG_DONTWAIT);
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
  }

 private:
  int m_Socket = -1;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { tsviewCommL4DebugLevelSet(0xFFFFFFFF, nullptr); }
  void TearDown() override {
    m_Discovery.RequestExit();
    m_Discovery.Join();
    tsviewCommL4DebugLevelSet(0, nullptr);
  }
  // Outlives the thread, which may still be inside its send when the viewer has the reply.
  const std::vector<uint8_t> m_Reply = ReplyBuild(u"host", 28252, 0x2B);
  L4ThreadNetDiscovery m_Discovery;
};

TEST_F(DiscoveryTest, AnswersRequestsThatStartWithTheRequestText) {
  for (uint32_t flags : {0x2Bu, 0x3Bu}) {
    const std::vector<uint8_t> reply = ReplyBuild(u"host-\u00e9", 28252, flags);
    L4ThreadNetDiscovery discovery;
    ASSERT_TRUE(discovery.Start(kLoopback, 0, reply.data(), 308, kRequest, kRequestLength));
    ViewerSocket viewer;
    for (const std::string& request : {std::string(kRequest), std::string(kRequest) + "and more"}) {
      ASSERT_TRUE(viewer.Send(discovery.PortGet(), request));
      const std::vector<uint8_t> got = viewer.Receive(true);
      ASSERT_EQ(308u, got.size()) << request;
      EXPECT_EQ(reply, got);
      uint32_t gotFlags;
      memcpy(&gotFlags, got.data() + 0x118, 4);
      EXPECT_EQ(flags, gotFlags);
    }
    discovery.RequestExit();
    EXPECT_TRUE(discovery.Join());
  }
}

TEST_F(DiscoveryTest, OtherDatagramsAreNotAnswered) {
  ASSERT_TRUE(m_Discovery.Start(kLoopback, 0, m_Reply.data(), 308, kRequest, kRequestLength));
  ViewerSocket viewer;
  LogCapture log;
  for (const std::string& text :
       {std::string("TESSAVIEW-NET"), std::string("HELLO-WORLD-OF-VIEWERS"), std::string("TESSAVIEW-NET-CLIENX")})
    ASSERT_TRUE(viewer.Send(m_Discovery.PortGet(), text));
  // Datagrams are handled in order: once the valid request is answered, a reply
  // to one of the others would already be waiting before it.
  ASSERT_TRUE(viewer.Send(m_Discovery.PortGet(), kRequest));
  EXPECT_EQ(308u, viewer.Receive(true).size());
  EXPECT_TRUE(viewer.Receive(false).empty());
  EXPECT_EQ(3u, log.Lines("L4ThreadNetDiscovery::Run Error - Unknown broadcast message").size());
  EXPECT_TRUE(log.Contains("Broadcast Message Received ipAddress:127.0.0.1 reply port:"));
}

TEST_F(DiscoveryTest, ExitEndsTheThreadWithoutAFailureLine) {
  ASSERT_TRUE(m_Discovery.Start(kLoopback, 0, m_Reply.data(), 308, kRequest, kRequestLength));
  LogCapture log;
  m_Discovery.RequestExit();
  EXPECT_TRUE(m_Discovery.Join());
  EXPECT_TRUE(log.Contains("L4ThreadNetDiscovery::Run exit requested"));
  EXPECT_TRUE(log.Contains("<< L4ThreadNetDiscovery::Run exit..."));
  EXPECT_TRUE(log.Lines("failed").empty());
  // The same object starts again for the next listening period.
  ASSERT_TRUE(m_Discovery.Start(kLoopback, 0, m_Reply.data(), 308, kRequest, kRequestLength));
}

TEST_F(DiscoveryTest, StartFailsOnABusyPort) {
  ASSERT_TRUE(m_Discovery.Start(kLoopback, 0, m_Reply.data(), 308, kRequest, kRequestLength));
  L4ThreadNetDiscovery other;
  LogCapture log;
  EXPECT_FALSE(other.Start(kLoopback, m_Discovery.PortGet(), m_Reply.data(), 308, kRequest, kRequestLength));
  EXPECT_TRUE(log.Contains("L4SocketUdp::Initialize bind failed! " + std::to_string(EADDRINUSE)));
  EXPECT_TRUE(log.Contains("L4ThreadNetDiscovery::Start m_Socket.Initialize failed! Port:"));
}

TEST_F(DiscoveryTest, AFloodFromOneSenderGetsFewRepliesAndViewersStillGetTheirs) {
  ASSERT_TRUE(m_Discovery.Start(kLoopback, 0, m_Reply.data(), 308, kRequest, kRequestLength));
  ViewerSocket flooder(0x7F000002, 1);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) flooder.Send(m_Discovery.PortGet(), kRequest);
  // A real viewer asks again when no reply came, as viewers do while they search.
  ViewerSocket viewer(kLoopback, 1);
  bool answered = false;
  for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
    ASSERT_TRUE(viewer.Send(m_Discovery.PortGet(), kRequest));
    answered = viewer.Receive(true).size() == 308;
  }
  EXPECT_TRUE(answered);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t replies = 0;
  while (flooder.Receive(false).size() == 308) ++replies;
  // Its burst of 8 and 4 a second since; every datagram before the viewer's was handled.
  EXPECT_GE(replies, 1u);
  EXPECT_LE(replies, 8u + static_cast<size_t>(4 * seconds) + 1);
  RecordProperty("FloodReplies", std::to_string(replies));
}

TEST(ConnectorDiscovery, AnswersOnTheListenPort) {
  const std::vector<uint8_t> reply = ReplyBuild(u"host", 28252, 0x3B);
  L4OpenSSLContext context;
  L4Connector connector(&context);
  ASSERT_TRUE(connector.Subscribe(kLoopback, 0, true, reply.data(), 308, kRequest, kRequestLength));
  ViewerSocket viewer;
  ASSERT_TRUE(viewer.Send(connector.PortGet(), kRequest));
  EXPECT_EQ(reply, viewer.Receive(true));
  EXPECT_TRUE(connector.Unsubscribe());
}

}  // namespace
