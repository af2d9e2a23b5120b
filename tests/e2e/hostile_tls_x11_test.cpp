// Silent peers of an encrypting server cost only themselves: their TLS
// handshakes run on their own connections' threads, so a viewer behind them
// is served at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "ItsviewCommConnectorL4.h"
#include "L4Connector.h"
#include "L4Loopback.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

L4Admission& AdmissionGet() { return static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->AdmissionGet(); }

TEST(HostileTls, SilentPeersDoNotDelayARealViewer) {
  // Their deadline lies far beyond the wait below: had the viewer waited for
  // them, they would be closed by the time it is served.
  AdmissionGet().LimitsSet({.identificationMs = 120000});
  {
    E2EEngine engine({.tls = true, .password = L"0123ABCD"});
    ASSERT_TRUE(engine.Started());
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(L4TestConnect(engine.PortGet()));
    E2EViewer viewer(u"HOSTILE-TLS-VIEWER");
    const std::string password = "0123ABCD";
    ASSERT_TRUE(viewer.Connect(engine.PortGet(), &password));
    EXPECT_TRUE(engine.CallbackWait("connected HOSTILE-TLS-VIEWER"));
    for (const int peer : silent) EXPECT_FALSE(L4TestClosedWithin(peer, 0)) << "a silent peer ran out first";
    EXPECT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
    // Closed once the viewer's capture runs: the shared memory it attaches may
    // land where the stack of a connection thread that just ended was, and the
    // thread sanitizer, which does not see the attach, takes that stack's old
    // writes for a race.
    for (const int peer : silent) close(peer);
  }
  AdmissionGet().LimitsSet({});
}

}  // namespace
