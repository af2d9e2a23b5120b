#include "SEComSvcManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cwchar>
#include <vector>

#include "EngineFakes.h"
#include "FakeCommServices.h"
#include "L5CommunicationServiceCore.h"
#include "L5RecordingEvents.h"
#include "L5TestViewer.h"
#include "LogCapture.h"
#include "MainLoopHarness.h"
#include "PLSSettingsCommL5.h"
#include "SEClientInfo.h"
#include "SEListCommServicesDisplay.h"
#include "SEUtil.h"
#include "SocketPairTransport.h"

namespace {

// An unidentified connection that counts its stops and reports its deletion.
class TestCore : public ItsviewServerCommServiceUnidentified {
 public:
  TestCore(int& deleted, std::wstring id = L"", std::wstring name = L"")
      : m_Deleted(deleted), m_Id(std::move(id)), m_Name(std::move(name)) {}
  ~TestCore() override { ++m_Deleted; }
  bool OperationStart() override { return startResult; }
  void OperationStop(bool noWait) override { stops += noWait ? 100 : 1; }
  bool IdentityCompare(const std::wstring& id, const std::wstring& name) override {
    return id == m_Id && name == m_Name;
  }
  // One given an identity stands for a connection whose service was handed over.
  bool IsIdentified() override { return !m_Id.empty(); }
  bool startResult = true;
  int stops = 0;

 private:
  int& m_Deleted;
  std::wstring m_Id;
  std::wstring m_Name;
};

// A display connection whose deletion the test can see.
class TestDesktop : public FakeCommServiceDesktop {
 public:
  TestDesktop(int& deleted, std::wstring id, int32_t connectionType = 0, int32_t osType = 1)
      : FakeCommServiceDesktop(std::move(id), connectionType, osType), m_Deleted(deleted) {}
  ~TestDesktop() override { ++m_Deleted; }

 private:
  int& m_Deleted;
};

// A speaker connection that records how often it had been disconnected when
// it was deleted; a display fake stands in for its common part.
class TestSpeaker : public ItsviewServerCommServiceSpeaker {
 public:
  TestSpeaker(std::vector<int>& disconnectsAtDeletion, std::wstring id)
      : m_Common(std::move(id)), m_DisconnectsAtDeletion(disconnectsAtDeletion) {}
  ~TestSpeaker() override { m_DisconnectsAtDeletion.push_back(m_Common.disconnects.load()); }
  ItsviewServerCommServiceIdentifiedCommon* CommonGet() override { return &m_Common; }
  FakeCommServiceDesktop m_Common;

 private:
  std::vector<int>& m_DisconnectsAtDeletion;
};

class ComSvcManager : public ::testing::Test {
 protected:
  ComSvcManager() { SEUtilDebugLevelSet(0xFFFFFFFF, 0, nullptr); }
  ~ComSvcManager() override {
    m_Manager.DisplayRemoveAll();
    m_Manager.UnidentifiedRemoveAll();
    SEUtilDebugLevelSet(0, 0, nullptr);
  }

  // A core that identified as id, and its display service, inserted as the main loop does.
  TestDesktop* Identified(const std::wstring& id) {
    auto* desktop = new TestDesktop(m_DesktopsDeleted, id);
    auto* core = new TestCore(m_CoresDeleted, id, desktop->DeviceNameGet());
    EXPECT_TRUE(m_Manager.UnidentifiedInsert(core));
    std::wstring monitorName;
    int32_t bubble = -1;
    EXPECT_TRUE(m_Manager.DisplayInsert(desktop, false, monitorName, &bubble));
    EXPECT_EQ(bubble, 0);
    EXPECT_EQ(monitorName, id);
    m_Cores.push_back(core);
    return desktop;
  }

  // Services still listed when a test ends are deleted by the destructor,
  // so what counts deletions lives as long as the fixture.
  int m_CoresDeleted = 0;
  int m_DesktopsDeleted = 0;
  CallLog m_Log;
  FakeLoopWorld m_Controller{m_Log};
  SEListCommServicesDisplay m_DisplayList;
  SEComSvcManager m_Manager{m_DisplayList, m_Controller};
  std::vector<TestCore*> m_Cores;  // identified: their services would own them
};

}  // namespace

TEST_F(ComSvcManager, UnidentifiedInsertAndRemove) {
  LogCapture log;
  int deleted = 0;
  auto* failing = new TestCore(deleted);
  failing->startResult = false;
  EXPECT_FALSE(m_Manager.UnidentifiedInsert(failing));
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(log.Contains("SEComSvcManager::UnidentifiedInsert failed! pCommunicationService->OperationStart"));

  auto* core = new TestCore(deleted);
  ASSERT_TRUE(m_Manager.UnidentifiedInsert(core));
  EXPECT_EQ(m_Manager.UnidentifiedCountGet(), 1u);
  EXPECT_TRUE(m_Manager.UnidentifiedFind(L"", L""));
  m_Manager.UnidentifiedRemove(core);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(m_Manager.UnidentifiedCountGet(), 0u);
  m_Manager.UnidentifiedRemove(core);  // no longer listed: only traced
  EXPECT_TRUE(log.Contains("SEComSvcManager::UnidentifiedRemove failed! Not found"));
}

TEST_F(ComSvcManager, IdentifiedCoreIsStoppedButLeftToItsService) {
  int deleted = 0;
  auto* plain = new TestCore(deleted);
  auto* identified = new TestCore(deleted, L"dev-1", L"Tablet");
  ASSERT_TRUE(m_Manager.UnidentifiedInsert(plain));
  ASSERT_TRUE(m_Manager.UnidentifiedInsert(identified));
  m_Manager.UnidentifiedRemoveAll();
  EXPECT_EQ(m_Manager.UnidentifiedCountGet(), 0u);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(identified->stops, 1);  // stopped with a wait
  delete identified;
}

TEST_F(ComSvcManager, DisplayInsertTakesTheCoreAndListsTheSection) {
  auto* desktop = new TestDesktop(m_DesktopsDeleted, L"dev-1");
  desktop->resolutions = {{1281, 801}};
  auto* core = new TestCore(m_CoresDeleted, L"dev-1", desktop->DeviceNameGet());
  ASSERT_TRUE(m_Manager.UnidentifiedInsert(core));
  std::wstring monitorName;
  int32_t bubble = -1;
  ASSERT_TRUE(m_Manager.DisplayInsert(desktop, false, monitorName, &bubble));
  EXPECT_EQ(monitorName, L"dev-1");
  EXPECT_EQ(bubble, 0);
  EXPECT_EQ(m_Manager.UnidentifiedCountGet(), 0u);
  EXPECT_EQ(core->stops, 0);  // it runs on inside the display service
  EXPECT_EQ(desktop->admissionPlaceReleases.load(), 1);  // served: no longer counts against the admission
  SEDisplayMonitorSection section;
  ASSERT_EQ(m_DisplayList.SEListCommServices::Enumerate(0, &section), desktop);
  EXPECT_EQ(section.Width, 1280);  // always even
  EXPECT_EQ(section.Height, 801);
  EXPECT_EQ(section.NameGet(), L"dev-1");

  std::wstring removedName;
  ASSERT_TRUE(m_Manager.DisplayRemove(desktop, removedName));
  EXPECT_EQ(removedName, L"dev-1");
  EXPECT_EQ(m_DesktopsDeleted, 1);
  EXPECT_EQ(m_CoresDeleted, 0);
  delete core;
}

TEST_F(ComSvcManager, TakeoverDisconnectsTheOlderConnectionAndListsBoth) {
  LogCapture log;
  TestDesktop* first = Identified(L"dev-1");
  TestDesktop* second = Identified(L"DEV-1");
  EXPECT_EQ(first->disconnects.load(), 1);
  EXPECT_EQ(second->disconnects.load(), 0);
  EXPECT_EQ(m_DisplayList.CountItemsGet(), 2u);
  EXPECT_TRUE(
      log.Contains("SEComSvcManager::ExistingFind_ Display instance already exists - disconnecting previous "
                   "instance dev-1"));
  // The older connection's close report removes it; the new one stays served.
  std::wstring monitorName;
  ASSERT_TRUE(m_Manager.DisplayRemove(first, monitorName));
  EXPECT_EQ(m_DesktopsDeleted, 1);
  EXPECT_EQ(m_DisplayList.CountItemsGet(), 1u);
  EXPECT_TRUE(m_DisplayList.DisplayFind(L"dev-1", true)->ResultGet(nullptr));
  EXPECT_FALSE(m_Manager.DisplayRemove(first, monitorName));
  EXPECT_TRUE(log.Contains("SEComSvcManager::DisplayRemove failed! Not found"));
  for (TestCore* core : m_Cores) delete core;
}

TEST_F(ComSvcManager, ATakeoverDisconnectsEveryOlderConnectionOfTheDevice) {
  // Older connections stay listed until their close reports: the third one
  // stops the second too, not only the first, which is stopped already.
  TestDesktop* first = Identified(L"dev-1");
  TestDesktop* second = Identified(L"dev-1");
  TestDesktop* third = Identified(L"dev-1");
  EXPECT_EQ(first->disconnects.load(), 2);
  EXPECT_EQ(second->disconnects.load(), 1);
  EXPECT_EQ(third->disconnects.load(), 0);
  for (TestDesktop* desktop : {first, second, third}) EXPECT_EQ(desktop->admissionPlaceReleases.load(), 1);
  for (TestCore* core : m_Cores) delete core;
}

TEST_F(ComSvcManager, ASpeakerIsListedAfterAnOlderOneOfTheDeviceWasDisconnected) {
  LogCapture log;
  std::vector<int> speakersDeleted;
  auto* first = new TestSpeaker(speakersDeleted, L"spk-1");
  auto* other = new TestCore(m_CoresDeleted);
  auto* core = new TestCore(m_CoresDeleted, L"spk-1", first->m_Common.DeviceNameGet());
  ASSERT_TRUE(m_Manager.UnidentifiedInsert(other));
  ASSERT_TRUE(m_Manager.UnidentifiedInsert(core));
  m_Manager.AudioSpeakerInsert(first);
  EXPECT_EQ(m_Manager.UnidentifiedCountGet(), 1u);  // the other connection stays
  EXPECT_EQ(core->stops, 0);                        // its service stops and frees it
  EXPECT_EQ(first->m_Common.disconnects.load(), 0);
  EXPECT_FALSE(log.Contains("Existing audio speaker"));

  auto* second = new TestSpeaker(speakersDeleted, L"SPK-1");
  m_Manager.AudioSpeakerInsert(second);
  EXPECT_EQ(first->m_Common.disconnects.load(), 1);
  EXPECT_EQ(first->m_Common.disconnectsNoWait.load(), 0);  // its threads have ended when the insert returns
  EXPECT_TRUE(log.Contains("SEComSvcManager::ExistingFind_ Existing audio speaker instance found...disconnecting"));
  // Both stay listed until each one's close report removes it, disconnected (again) first.
  ASSERT_TRUE(m_Manager.AudioSpeakerRemove(first));
  EXPECT_EQ(speakersDeleted, std::vector<int>{2});
  EXPECT_FALSE(m_Manager.AudioSpeakerRemove(first));
  EXPECT_TRUE(log.Contains("SEComSvcManager::AudioSpeakerRemove failed! Not found"));
  ASSERT_TRUE(m_Manager.AudioSpeakerRemove(second));
  EXPECT_EQ(speakersDeleted, (std::vector<int>{2, 1}));
  EXPECT_EQ(m_CoresDeleted, 0);
  delete core;
}

TEST_F(ComSvcManager, SpeakersDisconnectedAllStayListedUntilRemovedAll) {
  std::vector<int> deleted;
  auto* a = new TestSpeaker(deleted, L"a");
  auto* b = new TestSpeaker(deleted, L"b");
  m_Manager.AudioSpeakerInsert(a);
  m_Manager.AudioSpeakerInsert(b);
  m_Manager.AudioSpeakerDisconnectAll();
  EXPECT_EQ(a->m_Common.disconnects.load(), 1);
  EXPECT_EQ(b->m_Common.disconnects.load(), 1);
  EXPECT_TRUE(deleted.empty());
  m_Manager.AudioSpeakerRemoveAll();
  EXPECT_EQ(deleted, (std::vector<int>{2, 2}));
  EXPECT_FALSE(m_Manager.AudioSpeakerRemove(a));
}

// Real connections over socket pairs whose identification layer 5 reports:
// accepted, the core belongs to the identified service and stopping it leaves
// it to that service; refused, the connection ended as never identified and
// the engine's stop is all that can free it (the leak checker watches).
TEST_F(ComSvcManager, AStoppedCoreIsFreedUnlessItsIdentifiedServiceHoldsIt) {
  for (const bool accepted : {true, false}) {
    for (const int32_t clientType : {0, 3}) {
      L5RecordingEvents events;
      events.IdentifiedResultSet(accepted);
      auto* transport = new SocketPairTransport();
      const int viewer = transport->ViewerSocketGet();
      auto* core =
          new L5CommunicationServiceCore(transport, u"127.0.0.1:5000", &events, &PLSSettingsCommL5::Instance());
      ASSERT_TRUE(m_Manager.UnidentifiedInsert(core));
      L5TestIdentification identification;
      identification.clientType = clientType;
      const std::vector<uint8_t> bytes = identification.BytesBuild();
      ASSERT_TRUE(L5TestWrite(viewer, bytes.data(), bytes.size()));
      L5RecordingEvents::Call identified;
      ASSERT_TRUE(
          events.WaitFor(clientType == 3 ? "ConnectionIdentifiedSpeaker" : "ConnectionIdentifiedDesktop", &identified));
      // The stop waits for the identification's handling to end.
      m_Manager.UnidentifiedRemove(core);
      EXPECT_TRUE(L5TestWaitClosed(viewer));
      EXPECT_EQ(events.CountGet("Disconnected"), accepted ? 0u : 1u);
      if (accepted) {
        // The engine deletes the service it was handed; that frees the core.
        if (clientType == 3)
          delete static_cast<ItsviewServerCommServiceSpeaker*>(identified.service);
        else
          delete static_cast<ItsviewServerCommServiceDesktop*>(identified.service);
      }
      close(viewer);
    }
  }
}

TEST_F(ComSvcManager, DisconnectAllKeepsTheServicesListed) {
  TestDesktop* a = Identified(L"a");
  TestDesktop* b = Identified(L"b");
  m_Manager.DisplayDisconnectAll();
  EXPECT_EQ(a->disconnects.load(), 1);
  EXPECT_EQ(b->disconnects.load(), 1);
  EXPECT_EQ(m_DisplayList.CountItemsGet(), 2u);
  m_Manager.DisplayRemoveAll();
  EXPECT_EQ(m_DisplayList.CountItemsGet(), 0u);
  EXPECT_EQ(m_DesktopsDeleted, 2);
  for (TestCore* core : m_Cores) delete core;
}

TEST_F(ComSvcManager, ClientKindText) {
  struct Case {
    int32_t connectionType, osType;
    const wchar_t* text;
  };
  const Case cases[] = {{0, 1, L"Windows"}, {0, 2, L"Windows (UWP)"}, {0, 3, L"Android"},
                        {0, 4, L"iOS"},     {0, 7, L"unknown"},       {1, 3, L"HTML5"},
                        {2, 1, L"USB"},     {3, 1, L"USB"},           {5, 1, L""}};
  for (const Case& c : cases) {
    FakeCommServiceDesktop desktop(L"x", c.connectionType, c.osType);
    EXPECT_EQ(SEComSvcManager::ClientKindText(&desktop), c.text) << c.connectionType << "/" << c.osType;
  }
}

TEST_F(ComSvcManager, ClientInfoList) {
  uint32_t count = 7;
  EXPECT_EQ(m_Manager.ClientInfoListGet(count), nullptr);
  EXPECT_EQ(count, 0u);

  const std::wstring longId(200, L'a');
  Identified(longId);
  Identified(L"dev-2");
  std::shared_ptr<const SEClientInfo> infos = m_Manager.ClientInfoListGet(count);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(infos, nullptr);
  // List order is the display list's; find each by its text.
  const SEClientInfo* longRecord = infos.get()[0].DeviceIdentification[1] == L'a' ? &infos.get()[0] : &infos.get()[1];
  const SEClientInfo* shortRecord = longRecord == &infos.get()[0] ? &infos.get()[1] : &infos.get()[0];
  EXPECT_EQ(std::wstring(longRecord->DeviceIdentification, SEClientInfo::kTextLength), longId.substr(0, 128));
  EXPECT_EQ(std::wstring(shortRecord->DeviceIdentification), L"dev-2");
  EXPECT_EQ(std::wstring(shortRecord->ClientKind), L"Windows");
  EXPECT_EQ(std::wstring(shortRecord->SectionName), L"dev-2");
  EXPECT_EQ(std::wstring(shortRecord->DeviceName), L"dev-2 127.0.0.1:40000");
  EXPECT_EQ(shortRecord->ConnectorIndex, 3);  // serial 259 in the fake controller
  EXPECT_EQ(shortRecord->Reserved, 0u);

  // A client whose monitor is not plugged is left out.
  m_Controller.m_Results["DisplayMonitorInfoGet"] = false;
  EXPECT_EQ(m_Manager.ClientInfoListGet(count), nullptr);
  EXPECT_EQ(count, 0u);
  for (TestCore* core : m_Cores) delete core;
}

TEST(DisplaySection, EqualityIgnoresFragmentCountAndEnforcedFlag) {
  SEDisplayMonitorSection a(L"m");
  SEDisplayMonitorSectionSettings settings;
  settings.Width = 1921;
  settings.Height = 1080;
  settings.EncodingType = 4;
  a.SettingsSet(settings);
  EXPECT_EQ(a.Width, 1920);
  SEDisplayMonitorSectionSettings other;
  a.SettingsGet(other);
  other.FragmentCount = 9;
  other.EncodingEnforced = !other.EncodingEnforced;
  EXPECT_TRUE(a.SettingsEqual(other));
  other.Quality = 99;
  EXPECT_FALSE(a.SettingsEqual(other));
}

// The main loop over the takeover: the console hears of the new viewer and
// is not told that it left when the replaced connection's close arrives.
class Takeover : public MainLoopHarness {};

TEST_F(Takeover, ConsoleIsNotToldTheLiveViewerLeft) {
  LoopStart();
  FakeDesktop* old = DisplayListed(L"dev-1");
  DisplayListed(L"dev-1");
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, old, 2, 0);
  Sync();
  EXPECT_TRUE(m_Log.Matching("Dropped").empty());
  EXPECT_TRUE(m_Log.Has("DisplayRemove(dev-1)"));
  // The viewer's own close is reported.
  FakeDesktop* live = DisplayListed(L"dev-2");
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, live, 2, 0);
  Sync();
  EXPECT_EQ(m_Log.Matching("Dropped").size(), 1u);
}
