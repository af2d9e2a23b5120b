// When encryption is required but no TLS context can be made, nothing listens:
// no plain connections, no discovery reply promising TLS, and the user is told.
// The TLS library is left without algorithms for the whole binary, so that
// context creation fails as it would on a broken installation.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/provider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "ISIConnectors.h"
#include "ItsviewLibServerEvents.h"
#include "L4Connector.h"
#include "L4Loopback.h"
#include "L4OpenSSLContext.h"
#include "L5RecordingEvents.h"
#include "LogCapture.h"
#include "PLUPList.h"
#include "PreferencesSandbox.h"
#include "SIServerEvents.h"
#include "SIServerEventsConnectors.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr char kKeyText[] = "0123ABCD7C3E90B4D25F68E1C04A9B37F2D8065E";

class NoTlsAlgorithms : public ::testing::Environment {
 public:
  // An explicitly loaded provider keeps the default one from being loaded.
  void SetUp() override { ASSERT_NE(nullptr, m_Provider = OSSL_PROVIDER_load(nullptr, "null")); }
  void TearDown() override { OSSL_PROVIDER_unload(m_Provider); }

 private:
  OSSL_PROVIDER* m_Provider = nullptr;
};
const auto* const kNoTls = ::testing::AddGlobalTestEnvironment(new NoTlsAlgorithms);

std::vector<std::string> g_Bubbles;
void Bubble(int32_t code) { g_Bubbles.push_back(std::to_string(code)); }

// A loopback port nobody listens on.
uint16_t FreePortGet() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const uint16_t port = L4TestLocalPort(probe);
  close(probe);
  return port;
}

TEST(FailClosed, EncryptionWithoutATlsContextListensNowhereAndTellsTheUser) {
  PreferencesSandbox preferences;
  ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 1));
  ASSERT_TRUE(PLUPList::GetInstance().StringSet(L"EncryptionPassword", L"0123ABCD"));
  SIServerEventsConnectors connectors;
  const uint16_t port = FreePortGet();
  connectors.ListenEndpointSet(kLoopback, port);
  L5RecordingEvents engine;
  SIConnectorsSet(&connectors);
  SIServerEventsGet().CallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, Bubble, 0);
  LogCapture log;
  // The console's way: the events object raises the bubble.
  EXPECT_FALSE(SIServerEventsGet().OnConnectorsEnable(false));
  EXPECT_EQ(g_Bubbles, std::vector<std::string>{std::to_string(SE_GUI_BUBBLE_ENCRYPTION_UNAVAILABLE)});
  EXPECT_TRUE(log.Contains(
      "SIServerEvents::ConnectorL4NetTcpGet_ failed! Encryption is required but TLS is not available: not listening"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtGuiBubble Bubble: 13"));
  EXPECT_LT(L4TestConnect(port), 0) << "a plain listener is up";
  EXPECT_FALSE(log.Contains("L5Connector::Listen"));

  // Without encryption asked for, the same installation serves plain viewers.
  ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 0));
  int32_t bubble = 0;
  EXPECT_TRUE(connectors.OnConnectorsEnable(false, &engine, bubble));
  EXPECT_EQ(0, bubble);
  connectors.OnConnectorsDisable(false);
  SIServerEventsGet().CallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  SIConnectorsSet(nullptr);
}

TEST(FailClosed, TheConnectorHandsOutNoPlainConnectionWhenTlsIsRequired) {
  tsviewCommL4DebugLevelSet(0xFFFFFFFF, nullptr);
  L4OpenSSLContext context;
  EXPECT_FALSE(context.EncryptionSet(true, kKeyText, "hint", 1));
  L4Connector connector(&context);
  ASSERT_TRUE(connector.Subscribe(kLoopback, 0, false, nullptr, 0, nullptr, 0));
  LogCapture log;
  auto waited = std::async(std::launch::async, [&] {
    ItsviewCommLayer4TransportInstance* transport = nullptr;
    std::wostringstream peer;
    const bool handed = connector.WaitForConnection(&transport, peer);
    delete transport;
    return handed;
  });
  const int client = L4TestConnect(connector.PortGet());
  ASSERT_GE(client, 0);
  EXPECT_TRUE(L4TestClosedWithin(client, 20000));
  close(client);
  connector.Unsubscribe();
  connector.Exit();
  ASSERT_EQ(std::future_status::ready, waited.wait_for(std::chrono::seconds(20)));
  EXPECT_FALSE(waited.get());
  EXPECT_TRUE(
      log.Contains("L4ConnectionEnumerator::WaitForConnection failed! Encryption required without a TLS context"));
  tsviewCommL4DebugLevelSet(0, nullptr);
}

}  // namespace
