// A viewer's identification racing a stop of the engine: the main loop over
// the engine's real parts, a real connection over a socket pair whose layer 5
// reports to the engine's communication events, and a stop held where the
// listener goes, before the connections are removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "EngineLoop.h"
#include "Eventually.h"
#include "FakeKorvidApi.h"
#include "L5CommunicationServiceCore.h"
#include "L5TestViewer.h"
#include "LogCapture.h"
#include "PLSSettingsCommL5.h"
#include "PreferencesSandbox.h"
#include "SECommunicationEvents.h"
#include "SocketPairTransport.h"

namespace {

// The stopping engine refuses the identified service; the connection then
// ends as never identified, and its report is refused too. The stop is all
// that can free it (the leak checker watches).
TEST(EngineIdentificationStop, ARefusedIdentificationIsFreedByTheStop) {
  PreferencesSandbox sandbox;
  for (const int32_t clientType : {0, 3}) {
    LogCapture log;
    const int transportsBefore = SocketPairTransport::LiveCountGet();
    FakeKorvidApi api;
    FakeKorvidApi2 api2;
    auto loop = std::make_unique<EngineLoop>(&api, &api2);
    SECommunicationEvents events(&loop->HandlerGet());
    auto* transport = new SocketPairTransport();
    const int viewer = transport->ViewerSocketGet();
    loop->Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED,
                 new L5CommunicationServiceCore(transport, u"127.0.0.1:5000", &events, &PLSSettingsCommL5::Instance()));
    loop->Sync();  // started and listed as unidentified

    loop->m_Events.m_DisableGate.Arm();
    loop->HandlerGet().RequestExit();
    loop->m_Events.m_DisableGate.WaitArrived();
    L5TestIdentification identification;
    identification.clientType = clientType;
    const std::vector<uint8_t> bytes = identification.BytesBuild();
    ASSERT_TRUE(L5TestWrite(viewer, bytes.data(), bytes.size()));
    ASSERT_TRUE(EventuallyTrue([&] {
      return log.Contains("SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed!");
    }));
    loop->m_Events.m_DisableGate.Open();
    loop.reset();  // the stop removes the connection

    EXPECT_TRUE(L5TestWaitClosed(viewer)) << clientType;
    EXPECT_EQ(SocketPairTransport::LiveCountGet(), transportsBefore) << clientType;
    close(viewer);
  }
}

}  // namespace
