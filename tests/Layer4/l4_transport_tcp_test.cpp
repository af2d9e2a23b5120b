/*
 * Exercises the plain TCP transport over a loopback pair: exact-length receives, ordered sends,
 * socket options, identification, and failure on a closed or reset peer. The fixture attaches the
 * server end to the transport, and the tests play the peer with raw calls on the client end. A
 * test that closes the client itself must set m_Client to -1. Tracing is fully on in the fixture,
 * so expected texts can be found in a LogCapture.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "ItsviewCommConnectorL4.h"
#include "L4Loopback.h"
#include "L4SocketTcpConnected.h"
#include "LogCapture.h"

namespace {

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsviewCommL4DebugLevelSet(0xFFFFFFFF, nullptr);
    ASSERT_TRUE(L4TestSocketPair(m_Server, m_Client));
    ASSERT_TRUE(m_Transport.Attach(m_Server));
  }
  void TearDown() override {
    // A test that already closed the client leaves -1 here; a second close could hit a descriptor
    // number that has been reused.
    if (m_Client >= 0) close(m_Client);
    tsviewCommL4DebugLevelSet(0, nullptr);
  }

  // Still the number of the socket the transport owns after Attach. Tests use it to read options
  // and do not close it.
  int m_Server = -1;
  int m_Client = -1;
  L4SocketTcpConnected m_Transport;
};

// TCP keeps no message boundaries, and one read may return just the first 4 bytes. The transport
// has to go on reading until all 10 are there.
TEST_F(TcpTransportTest, ReceivesExactLengthAcrossSeveralSends) {
  const char first[] = "abcd", second[] = "efghij";
  ASSERT_TRUE(L4TestSendAll(m_Client, first, 4));
  ASSERT_TRUE(L4TestSendAll(m_Client, second, 6));
  uint8_t buffer[10] = {};
  ASSERT_TRUE(m_Transport.ReceiveSynchronous(buffer, 10));
  EXPECT_EQ(0, memcmp(buffer, "abcdefghij", 10));
}

// A zero length succeeds without touching the stream: the 'x' sent beforehand is still there for
// the next receive.
TEST_F(TcpTransportTest, LengthZeroReadsNothing) {
  ASSERT_TRUE(L4TestSendAll(m_Client, "x", 1));
  uint8_t byte = 0;
  EXPECT_TRUE(m_Transport.ReceiveSynchronous(&byte, 0));
  EXPECT_EQ(0, byte);
  ASSERT_TRUE(m_Transport.ReceiveSynchronous(&byte, 1));
  EXPECT_EQ('x', byte);
}

// The stream ends after 100 of the 128 bytes asked for, and a partial block counts as failure
// rather than as a short success.
TEST_F(TcpTransportTest, HalfHeaderThenCloseFails) {
  const std::vector<uint8_t> bytes(100, 7);
  ASSERT_TRUE(L4TestSendAll(m_Client, bytes.data(), bytes.size()));
  close(m_Client);
  m_Client = -1;
  uint8_t header[128];
  EXPECT_FALSE(m_Transport.ReceiveSynchronous(header, sizeof header));
}

TEST_F(TcpTransportTest, SecondAttachFailsAndKeepsTheSocket) {
  int otherServer = -1, otherClient = -1;
  ASSERT_TRUE(L4TestSocketPair(otherServer, otherClient));
  LogCapture log;
  EXPECT_FALSE(m_Transport.Attach(otherServer));
  EXPECT_TRUE(log.Contains("L4SocketTcpConnected::Attach failed! -1 != m_Socket"));
  const uint8_t byte = 9;
  const L4TransportFragment fragment{1, &byte};
  // The byte arrives at the first client, which shows that the refused Attach did not replace the
  // socket.
  ASSERT_TRUE(m_Transport.SendSynchronous(&fragment, 1));
  uint8_t got = 0;
  ASSERT_TRUE(L4TestReceiveAll(m_Client, &got, 1));
  EXPECT_EQ(9, got);
  close(otherServer);
  close(otherClient);
}

TEST_F(TcpTransportTest, SendBufferAndTimeoutOptions) {
  int size = 0;
  socklen_t length = sizeof size;
  ASSERT_TRUE(m_Transport.SendBufferSizeSet(65536));
  getsockopt(m_Server, SOL_SOCKET, SO_SNDBUF, &size, &length);
  // 65536 asked for is reported as 131072, below the bound. After the -1 call at least 262144 must
  // be reported, which means a request of 131072 or more.
  EXPECT_LT(size, 262144);
  ASSERT_TRUE(m_Transport.SendBufferSizeSet(-1));
  getsockopt(m_Server, SOL_SOCKET, SO_SNDBUF, &size, &length);
  EXPECT_GE(size, 262144);  // the kernel reports twice the size asked for

  ASSERT_TRUE(m_Transport.SendTimeoutSet(1500));
  timeval interval{};
  // getsockopt also writes this length, so it is set again for the larger timeval after the int
  // reads above.
  length = sizeof interval;
  getsockopt(m_Server, SOL_SOCKET, SO_SNDTIMEO, &interval, &length);
  // 1500 ms has to be split into 1 s and 500000 us; the microsecond field cannot hold a whole
  // second.
  EXPECT_EQ(1, interval.tv_sec);
  EXPECT_EQ(500000, interval.tv_usec);
}

TEST_F(TcpTransportTest, FragmentsLeaveInOrderAndCountZeroSucceeds) {
  // With a count of zero the fragment pointer is not needed, so null is accepted and the call
  // succeeds.
  EXPECT_TRUE(m_Transport.SendSynchronous(nullptr, 0));
  std::vector<uint8_t> header(128, 1), payload(200000, 2);
  const L4TransportFragment fragments[2] = {{128, header.data()},
                                            {static_cast<uint32_t>(payload.size()), payload.data()}};
  // Nobody reads during this call, so all 200128 bytes must fit into the socket buffers of the two
  // ends for it to return.
  ASSERT_TRUE(m_Transport.SendSynchronous(fragments, 2));
  std::vector<uint8_t> got(header.size() + payload.size());
  ASSERT_TRUE(L4TestReceiveAll(m_Client, got.data(), got.size()));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), got.begin()));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin() + 128));
}

TEST_F(TcpTransportTest, IdentificationSetsTheKindAlsoWhenTheHeaderIsRefused) {
  struct Case {
    uint32_t payloadCount;
    bool accepted;
  };
  for (const Case& c : {Case{334, true}, Case{333, false}}) {
    int server = -1, client = -1;
    ASSERT_TRUE(L4TestSocketPair(server, client));
    // A new transport per case, because the kind must start as undetermined for the check after
    // the receive to prove anything.
    L4SocketTcpConnected transport;
    ASSERT_TRUE(transport.Attach(server));
    EXPECT_EQ(L4ConnectionKindUndetermined, transport.ConnectionKindGet());
    const std::vector<uint8_t> bytes = L4TestIdentificationBytes(c.payloadCount);
    ASSERT_TRUE(L4TestSendAll(client, bytes.data(), bytes.size()));
    L4TestIdentificationRecord record;
    LogCapture log;
    EXPECT_EQ(c.accepted, transport.ReceiveIdentification(&record)) << c.payloadCount;
    // Loopback is not an Ethernet-type interface.
    EXPECT_EQ(L4ConnectionKindTcp, transport.ConnectionKindGet());
    // The first payload byte is 'A' just in the accepted case, so a refused header leaves no
    // payload in the record.
    EXPECT_EQ(c.accepted, record.PayloadGet()[0] == 'A');
    EXPECT_EQ(!c.accepted,
              log.Contains("L4SocketTcpConnected::ReceiveIdentification failed! pIdentificationData->IsHeaderValid"));
    close(client);
  }
  // This client has sent nothing, so a call that began to read would block. The null record must
  // be refused first.
  EXPECT_FALSE(m_Transport.ReceiveIdentification(nullptr));
}

TEST_F(TcpTransportTest, ResetPeerGivesFalseWithoutSignal) {
  // Without the process-wide switch a send to a reset peer would raise SIGPIPE.
  signal(SIGPIPE, SIG_DFL);
  // Prepares the socket so that the close below resets the connection instead of ending it in the
  // normal way.
  L4TestLingerReset(m_Client);
  close(m_Client);
  m_Client = -1;
  std::vector<uint8_t> payload(1 << 20, 3);
  const L4TransportFragment fragment{static_cast<uint32_t>(payload.size()), payload.data()};
  bool sent = true;
  // Early sends can still succeed, because the kernel may take the data before the reset is
  // noticed. Up to eight tries are made, stopping at the first failure.
  for (int attempt = 0; attempt < 8 && sent; ++attempt) sent = m_Transport.SendSynchronous(&fragment, 1);
  EXPECT_FALSE(sent);
  uint8_t byte;
  EXPECT_FALSE(m_Transport.ReceiveSynchronous(&byte, 1));
}

// Uses no fixture, since the fixture would attach a socket. Both calls must return normally and
// leave just their log text.
TEST(TcpTransportWithoutSocket, OperationsOnlyLog) {
  tsviewCommL4DebugLevelSet(1, nullptr);
  LogCapture log;
  L4SocketTcpConnected transport;
  transport.IoCancel(true);
  transport.Detach();
  EXPECT_TRUE(log.Contains("L4SocketTcpConnected::IoCancel failed! -1 == m_Socket"));
  EXPECT_TRUE(log.Contains("L4SocketTcpConnected::Detach failed! -1 == m_Socket"));
  EXPECT_FALSE(transport.IsEncrypted());
  tsviewCommL4DebugLevelSet(0, nullptr);
}

TEST_F(TcpTransportTest, OwnTextReceiveAndWritableWait) {
  ASSERT_TRUE(L4TestSendAll(m_Client, "hello", 5));
  std::string text;
  // This overload gets no length: it returns what has arrived, here the 5 bytes, and fails below
  // once the peer has closed.
  ASSERT_TRUE(m_Transport.ReceiveSynchronous(text));
  EXPECT_EQ("hello", text);
  EXPECT_TRUE(m_Transport.IsOperationComplete(true));
  const L4TransportFragment fragment{3, reinterpret_cast<const uint8_t*>("abc")};
  ASSERT_TRUE(m_Transport.SendAsynchronous(&fragment, 1));
  char got[3];
  ASSERT_TRUE(L4TestReceiveAll(m_Client, got, 3));
  EXPECT_EQ(0, memcmp(got, "abc", 3));
  close(m_Client);
  m_Client = -1;
  EXPECT_FALSE(m_Transport.ReceiveSynchronous(text));
}

}  // namespace
