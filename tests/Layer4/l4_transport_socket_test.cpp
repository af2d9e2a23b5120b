// What the plain and the TLS transport do alike on their socket, each under
// its own trace texts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ItsviewCommConnectorL4.h"
#include "L4Loopback.h"
#include "L4OpenSSLContext.h"
#include "L4SocketTcpCommSSL.h"
#include "L4SocketTcpConnected.h"
#include "LogCapture.h"

namespace {

// One row per transport: how to build it and the texts it must log. The wording differs in class
// name and in how the missing socket is written, so a shared text would not match both.
struct TransportCase {
  // Also becomes the test name suffix, so it must be made of characters that are valid in a test
  // name.
  const char* name;
  // The plain factory ignores the context. The TLS one passes on its address, so the context has
  // to outlive the transport.
  std::function<std::unique_ptr<L4SocketTcp>(L4OpenSSLContext&)> create;
  const char* attachAttached;
  const char* detachWithoutSocket;
  const char* ioCancelWithoutSocket;
  const char* sendBufferSizeSetFailed;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const TransportCase& transportCase, std::ostream* out) { *out << transportCase.name; }

const TransportCase kCases[] = {
    {"plain", [](L4OpenSSLContext&) { return std::make_unique<L4SocketTcpConnected>(); },
     "L4SocketTcpConnected::Attach failed! -1 != m_Socket", "L4SocketTcpConnected::Detach failed! -1 == m_Socket",
     "L4SocketTcpConnected::IoCancel failed! -1 == m_Socket",
     "L4SocketTcpConnected::SendBufferSizeSet setsockopt SO_SNDBUF failed!"},
    {"tls", [](L4OpenSSLContext& context) { return std::make_unique<L4SocketTcpCommSSL>(&context); },
     "L4SocketTcpCommBase::Attach failed! INVALID_SOCKET != m_Socket",
     "L4SocketTcpCommBase::Detach failed! INVALID_SOCKET == m_Socket",
     "L4SocketTcpCommBase::IoCancel failed! INVALID_SOCKET == m_Socket",
     "L4SocketTcpCommBase::SendBufferSizeSet setsockopt SO_SNDBUF failed!"},
};

class TransportSocketTest : public ::testing::TestWithParam<TransportCase> {
 protected:
  void SetUp() override {
    tsviewCommL4DebugLevelSet(1, nullptr);
    // The context is configured before the transport is created from it, in the plain case too, so
    // both rows share one setup.
    ASSERT_TRUE(m_Context.EncryptionSet(true, "0123ABCD", "hint", 1));
    m_Transport = GetParam().create(m_Context);
  }
  void TearDown() override {
    // Releases the transport, and with it an attached server socket, before the client ends close
    // and while tracing is still on.
    m_Transport.reset();
    for (int socket : m_Clients) close(socket);
    tsviewCommL4DebugLevelSet(0, nullptr);
  }

  // The server side of a new loopback connection; the transport closes it once attached.
  int ServerSocket() {
    int server = -1, client = -1;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(L4TestSocketPair(server, client));
    m_Clients.push_back(client);
    return server;
  }

  static int SendBufferSizeGet(int socket) {
    int size = 0;
    socklen_t length = sizeof size;
    EXPECT_EQ(0, getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &length));
    return size;
  }

  L4OpenSSLContext m_Context;
  std::unique_ptr<L4SocketTcp> m_Transport;
  std::vector<int> m_Clients;
};

// Nothing is attached here. IoCancel and Detach report the missing socket through the log, while
// SendBufferSizeSet also returns false.
TEST_P(TransportSocketTest, WithoutASocketOperationsFailAndSaySoInTheirOwnWords) {
  LogCapture log;
  m_Transport->IoCancel(true);
  m_Transport->Detach();
  EXPECT_FALSE(m_Transport->SendBufferSizeSet(-1));
  EXPECT_TRUE(log.Contains(GetParam().ioCancelWithoutSocket));
  EXPECT_TRUE(log.Contains(GetParam().detachWithoutSocket));
  EXPECT_TRUE(log.Contains(GetParam().sendBufferSizeSetFailed));
  EXPECT_EQ(static_cast<uint32_t>(L4ConnectionKindUndetermined), m_Transport->ConnectionKindGet());
}

TEST_P(TransportSocketTest, SecondAttachIsRefusedAndTheFirstSocketStays) {
  const int first = ServerSocket();
  ASSERT_TRUE(m_Transport->Attach(first));
  const int second = ServerSocket();
  LogCapture log;
  EXPECT_FALSE(m_Transport->Attach(second));
  EXPECT_TRUE(log.Contains(GetParam().attachAttached));
  // A refused Attach does not take the socket over, so the test still has to close it.
  close(second);
  ASSERT_TRUE(m_Transport->SendBufferSizeSet(65536));
  // Linux reports twice the size asked for, 131072 here. Reading it through the first descriptor
  // shows that the transport still works on that socket.
  EXPECT_EQ(2 * 65536, SendBufferSizeGet(first));
}

TEST_P(TransportSocketTest, MinusOneRestoresTheSendBufferOfTheAttach) {
  const int socket = ServerSocket();
  const int size = 32768;  // below any system maximum
  // Set before Attach, so that the transport meets a known size: 32768 asked for reads back as
  // 65536.
  ASSERT_EQ(0, setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size));
  ASSERT_TRUE(m_Transport->Attach(socket));
  const int attached = SendBufferSizeGet(socket);
  ASSERT_TRUE(m_Transport->SendBufferSizeSet(4096));
  ASSERT_NE(attached, SendBufferSizeGet(socket));
  // The size must read 65536 again. Handing that reported value straight back to setsockopt would
  // double it to 131072 and fail the check below.
  ASSERT_TRUE(m_Transport->SendBufferSizeSet(-1));
  EXPECT_EQ(attached, SendBufferSizeGet(socket));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, TransportSocketTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

}  // namespace
