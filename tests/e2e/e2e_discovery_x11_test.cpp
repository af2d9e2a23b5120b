// A viewer's discovery request is answered with the host's name, the port,
// the protocol version and whether TLS is required.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "E2EEngine.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "ViewerDiscovery.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr uint16_t kPort = 28252;

// The fixed port is shared with the engine host's tests (and, on a developer's
// machine, a running host): wait until nobody holds it.
bool PortFree() {
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const int probe = socket(AF_INET, type, 0);
    const int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (!bound) return false;
  }
  return true;
}

class EndToEndDiscovery : public ::testing::TestWithParam<bool> {};

TEST_P(EndToEndDiscovery, ReplyNamesHostPortVersionAndEncryption) {
  const bool tls = GetParam();
  ASSERT_TRUE(EventuallyTrue(PortFree, std::chrono::seconds(60))) << "port " << kPort << " stays taken";
  E2EEngine engine({.tls = tls, .password = tls ? L"0123ABCD" : L"", .port = kPort});
  ASSERT_TRUE(engine.Started());
  EXPECT_EQ(kPort, engine.PortGet());

  ViewerDiscoveryReply reply;
  ASSERT_TRUE(ViewerDiscover("127.0.0.1", kPort, 20000, reply));
  char host[257] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  EXPECT_EQ(std::string(host), reply.host);
  EXPECT_EQ(kPort, reply.port);
  EXPECT_EQ(4u, reply.versionMajor);
  EXPECT_EQ(8u, reply.versionMinor);
  EXPECT_EQ(tls, reply.encrypted);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, EndToEndDiscovery, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
