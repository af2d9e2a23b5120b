/*
 * Starts the engine with its own connectors and lets a test viewer reach it over a real loopback
 * connection. The viewer's identification bytes move its service from the live list to the
 * displays, after which the engine reports the viewer's id through the connected callback. The
 * world below replaces the parts behind the loop but owns and stops real services. Listening,
 * identifying and closing happen in the background, so the test polls for each before it goes on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "Eventually.h"
#include "ISIConnectors.h"
#include "L4Connector.h"
#include "L4Loopback.h"
#include "L5TestViewer.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLUPList.h"
#include "SIServerEventsConnectors.h"
#include "tsviewServerApi.h"

namespace {

// The service manager's part of the loop over real connections: starts what
// is accepted and stops what it removes.
class LiveConnectionsWorld : public FakeLoopWorld {
 public:
  using FakeLoopWorld::FakeLoopWorld;

  // Takes ownership even on failure: a service that does not start is deleted here, so the caller
  // must not touch it after false.
  bool UnidentifiedInsert(ItsviewServerCommServiceUnidentified* service) override {
    m_Log.Add("UnidentifiedInsert");
    if (!service->OperationStart()) {
      delete service;
      return false;
    }
    m_Live.push_back(service);
    return true;
  }
  void UnidentifiedRemove(ItsviewServerCommServiceUnidentified* service) override {
    auto found = std::find(m_Live.begin(), m_Live.end(), service);
    // A service that became a display is no longer in the list. Returning here keeps it from being
    // stopped and deleted a second time.
    if (found == m_Live.end()) return;
    m_Live.erase(found);
    Stop(service);
  }
  uint32_t UnidentifiedCountGet() override { return static_cast<uint32_t>(m_Live.size()); }
  void UnidentifiedRemoveAll() override {
    for (ItsviewServerCommServiceUnidentified* service : m_Live) Stop(service);
    m_Live.clear();
  }
  bool UnidentifiedFind(const std::wstring& id, const std::wstring& name) override {
    return std::any_of(m_Live.begin(), m_Live.end(), [&](auto* service) { return service->IdentityCompare(id, name); });
  }
  bool DisplayInsert(ItsviewServerCommServiceDesktop* desktop, bool, std::wstring& monitorName, int32_t*) override {
    ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
    m_Log.Add("DisplayInsert(" + Narrow(common->DeviceIdentificationGet()) + ")");
    // The core lives on inside the display service.
    auto core = std::find_if(m_Live.begin(), m_Live.end(), [&](auto* service) {
      return service->IdentityCompare(common->DeviceIdentificationGet(), common->DeviceNameGet());
    });
    // Taken off the list without a stop or delete, since UnidentifiedRemoveAll would otherwise
    // destroy a core that the display still uses.
    if (core != m_Live.end()) m_Live.erase(core);
    monitorName = common->DeviceIdentificationGet();
    m_Displays.emplace_back(desktop, monitorName);
    return true;
  }
  void DisplayRemoveAll() override {
    for (auto& [desktop, name] : m_Displays) {
      desktop->CommonGet()->Disconnect(false);
      delete desktop;
    }
    m_Displays.clear();
  }

 private:
  static void Stop(ItsviewServerCommServiceUnidentified* service) {
    service->OperationStop(false);
    delete service;
  }
  std::vector<ItsviewServerCommServiceUnidentified*> m_Live;
};

// Guards the ids, because the callback can run on an engine thread while the test polls.
std::mutex g_ConnectedLock;
std::vector<std::string> g_Connected;

void OnConnected(const char* id, const char*) {
  std::lock_guard guard(g_ConnectedLock);
  g_Connected.emplace_back(id);
}

TEST(EngineViewer, ConnectsAndIdentifiesAgainstTheStartedEngine) {
  EngineTestPreferencesIsolate();
  PLUPList::GetInstance().Load();
  ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"DebugLevelCSE", 16));  // shows when the listener listens
  CallLog calls;
  LiveConnectionsWorld world(calls);
  FakeLoopPartsFactory factory(world);
  SEMainEventPartsFactorySet(&factory);
  SIConnectorsSet(nullptr);  // the engine's own connectors
  // Loopback with port 0: the system picks a free port, which is why the port is asked for only
  // after the listener reports itself.
  SIServerEventsConnectorsGet().ListenEndpointSet(0x7F000001, 0);
  tsviewServerEventCallbacksSet(nullptr, 0, OnConnected, nullptr, nullptr, nullptr, 0);

  LogCapture log;
  ASSERT_EQ(1, tsviewServerStart());
  ASSERT_TRUE(EventuallyTrue([&] { return log.Contains(">> L5Connector::Listen"); }));
  const uint16_t port = static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->PortGet();
  const int viewer = L4TestConnect(port);
  ASSERT_GE(viewer, 0);
  const std::vector<uint8_t> identification = L5TestIdentification().BytesBuild();
  ASSERT_TRUE(L5TestWrite(viewer, identification.data(), identification.size()));
  EXPECT_TRUE(EventuallyTrue(
      [] {
        std::lock_guard guard(g_ConnectedLock);
        // Comparing the whole vector also rejects a second report for the same viewer.
        return g_Connected == std::vector<std::string>{"VIEWER-0001"};
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(calls.Has("DisplayInsert(VIEWER-0001)"));

  // The stop comes before the callbacks, connectors and factory are taken out, as the running loop
  // uses them and the world and factory are locals of this test.
  tsviewServerStop();
  EXPECT_TRUE(L5TestWaitClosed(viewer));
  close(viewer);
  tsviewServerEventCallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  SIConnectorsSet(nullptr);
  SEMainEventPartsFactorySet(nullptr);
  tsviewCommL5DebugLevelSet(0, nullptr);
}

}  // namespace
