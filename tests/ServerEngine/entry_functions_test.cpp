/*
 * Calls the C entry functions as a host program would and compares, in order, what the server loop
 * asked of its parts. The fixture installs fake parts and fake connectors that write into one
 * shared CallLog. Work is queued for the loop, so after a start the tests close with a suspend
 * call, which returns once everything queued before it has run; only then is the log settled. That
 * suspend leaves its own lines at the end of the expected ones. Start, stop and refusal are
 * checked through return values and captured traces.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "EngineFakes.h"
#include "IkorvidApi.h"
#include "ISIConnectors.h"
#include "ItsviewLibServerApi.h"
#include "ItsviewServerCommunicationEvents.h"
#include "L4UtilDebug.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLUPList.h"
#include "PlatformDisplayList.h"
#include "SEUtil.h"
#include "tsviewServerApi.h"

namespace {

using Lines = std::vector<std::string>;

// Accepts every enable, so the loop goes on as if listening had begun. The log line keeps whether
// it was a resume and whether an events object came along, as in "ConnectorsEnable(1,events)"
// after a suspend.
class AcceptingConnectors : public ISIConnectors {
 public:
  explicit AcceptingConnectors(CallLog& log) : m_Log(log) {}
  bool OnConnectorsEnable(bool resumed, ItsviewServerCommunicationEvents* events, int32_t&) override {
    m_Log.Add(std::string("ConnectorsEnable(") + std::to_string(resumed) + (events ? ",events)" : ",none)"));
    return true;
  }
  void OnConnectorsDisable(bool suspended) override {
    m_Log.Add("ConnectorsDisable(" + std::to_string(suspended) + ")");
  }
  CallLog& m_Log;
};

class EntryFunctions : public ::testing::Test {
 protected:
  // The fakes must be in place before a test calls tsviewServerStart, because the loop takes its
  // parts from the installed factory. Preferences are isolated first, as the start reads them.
  EntryFunctions() {
    EngineTestPreferencesIsolate();
    SEMainEventPartsFactorySet(&m_Factory);
    SIConnectorsSet(&m_Connectors);
  }
  ~EntryFunctions() override {
    // Stops the loop while the fakes still exist; the members are destroyed after this body, and a
    // loop still running would call into dead objects. After a test that already stopped it, this
    // call does nothing.
    tsviewServerStop();
    SIConnectorsSet(nullptr);
    SEMainEventPartsFactorySet(nullptr);
    platform::ActiveDisplaysProviderSet({});
  }
  // Declared first because the world and the connectors keep a reference to it, so it is built
  // before them and destroyed after them.
  CallLog m_Log;
  FakeLoopWorld m_World{m_Log};
  FakeLoopPartsFactory m_Factory{m_World};
  AcceptingConnectors m_Connectors{m_Log};
};

// Must run first: nothing has started the engine yet in this process.
TEST_F(EntryFunctions, DoNothingBeforeTheFirstStart) {
  tsviewServerStop();
  tsviewServerOnDisplayChanged();
  tsviewServerOnPowerDisplaySuspended();
  tsviewServerOnPowerSystemSuspend();
  tsviewServerOnPowerDisplayResumed();
  tsviewServerOnPowerSystemResumed();
  EXPECT_TRUE(m_Log.Lines().empty());
}

// Whether the call returned within the limit; one that hangs is left behind.
bool ReturnsWithin(void (*call)(), std::chrono::milliseconds limit) {
  // Shared with the thread, not a local: if the call hangs past the limit, this function returns
  // and the detached thread still needs a valid promise when it ends.
  auto returned = std::make_shared<std::promise<void>>();
  std::future<void> done = returned->get_future();
  std::thread([call, returned] {
    call();
    returned->set_value();
  }).detach();
  return done.wait_for(limit) == std::future_status::ready;
}

// Also before any loop ran: a refused start leaves no server for the console
// to drive (the displays sleeping must not wait for a loop that never
// started), and the next start runs nothing that was asked meanwhile.
TEST_F(EntryFunctions, ARefusedStartLeavesNothingToWaitForOrToRunLater) {
  platform::ActiveDisplaysProviderSet([] {
    platform::DisplayInfo main;
    main.serialNumber = 1;
    main.bounds = {0, 0, 1440, 900};
    return std::vector<platform::DisplayInfo>{main};
  });
  const std::string path = PLUPList::GetInstance().PlistPathGet();
  // Content that is no property list makes the start below fail after the engine has been asked
  // for, which differs from never having been asked at all.
  std::ofstream(path, std::ios::trunc) << "not a property list";
  ASSERT_EQ(tsviewServerStart(), 0);
  const struct {
    const char* name;
    void (*call)();
  } calls[] = {{"OnDisplayChanged", tsviewServerOnDisplayChanged},
               {"OnPowerDisplaySuspended", tsviewServerOnPowerDisplaySuspended},
               {"OnPowerSystemSuspend", tsviewServerOnPowerSystemSuspend},
               {"OnPowerDisplayResumed", tsviewServerOnPowerDisplayResumed},
               {"OnPowerSystemResumed", tsviewServerOnPowerSystemResumed},
               {"Stop", tsviewServerStop}};
  for (const auto& entry : calls) EXPECT_TRUE(ReturnsWithin(entry.call, std::chrono::seconds(5))) << entry.name;

  // With the broken file gone the start falls back to defaults and succeeds.
  std::remove(path.c_str());
  ASSERT_EQ(tsviewServerStart(), 1);
  tsviewServerOnPowerDisplaySuspended();  // returns once everything queued before it has run
  // One enable followed by one suspend. Had the calls made after the refused start been kept,
  // their ConnectorsDisable or ExpiryRestartAll lines would be here as well.
  EXPECT_EQ(m_Log.Lines(), Lines({"ConnectorsEnable(0,events)", "ConnectorsDisable(1)", "DisplayDisconnectAll()",
                                  "UnidentifiedRemoveAll()"}));
}

TEST_F(EntryFunctions, StartRunsTheLoopWithTheDriverKitObjects) {
  ASSERT_EQ(tsviewServerStart(), 1);
  tsviewServerOnPowerSystemSuspend();  // returns once the suspend has run
  // The factory noted the two objects it was given; they must be the process-wide ones, not
  // copies.
  EXPECT_EQ(m_Factory.m_pApi, korvidApiGet());
  EXPECT_EQ(m_Factory.m_pApi2, korvidApi2Get());
  EXPECT_EQ(m_Log.Lines(), Lines({"ConnectorsEnable(0,events)", "ConnectorsDisable(1)", "DisplayDisconnectAll()",
                                  "UnidentifiedRemoveAll()"}));
  m_Log.Clear();
  tsviewServerOnPowerSystemResumed();
  tsviewServerOnPowerDisplaySuspended();
  // The resume restarts the expiry timers before it enables the connectors, with the resumed flag
  // at 1. The three lines after that belong to the display suspend, which is called to wait for
  // the loop.
  EXPECT_EQ(m_Log.Lines(), Lines({"ExpiryRestartAll()", "ConnectorsEnable(1,events)", "ConnectorsDisable(1)",
                                  "DisplayDisconnectAll()", "UnidentifiedRemoveAll()"}));
  m_Log.Clear();
  tsviewServerStop();
  // Unlike a suspend, a stop disables the connectors with 0 and removes displays and speakers
  // instead of just disconnecting them. Close comes last, when nothing is left that could use the
  // parts.
  EXPECT_EQ(m_Log.Lines(), Lines({"ConnectorsDisable(0)", "DisplayRemoveAll()", "AudioSpeakerDisconnectAll()",
                                  "AudioSpeakerRemoveAll()", "UnidentifiedRemoveAll()", "Close()"}));
}

TEST_F(EntryFunctions, StartTwiceFailsTheSecondTimeAndKeepsTheLoop) {
  ASSERT_EQ(tsviewServerStart(), 1);
  LogCapture log;
  EXPECT_EQ(tsviewServerStart(), 0);
  EXPECT_TRUE(log.Contains("tsviewServerStart failed! g_pServerApi->Start"));
  m_Log.Clear();
  tsviewServerOnPowerDisplayResumed();
  tsviewServerOnPowerDisplaySuspended();
  // One line, not two: the refused second start added no second loop that would answer the resume
  // too. It also shows that the first loop still runs.
  EXPECT_EQ(m_Log.Matching("ExpiryRestartAll"), Lines({"ExpiryRestartAll()"}));
}

TEST_F(EntryFunctions, StartStopStart) {
  ASSERT_EQ(tsviewServerStart(), 1);
  tsviewServerStop();
  m_Log.Clear();
  ASSERT_EQ(tsviewServerStart(), 1);
  tsviewServerOnPowerDisplaySuspended();
  // The flag is 0 again, so a start after a stop counts as a fresh start and not as a resume.
  EXPECT_EQ(m_Log.Matching("Connectors"), Lines({"ConnectorsEnable(0,events)", "ConnectorsDisable(1)"}));
}

TEST_F(EntryFunctions, DoNothingAfterAStop) {
  ASSERT_EQ(tsviewServerStart(), 1);
  tsviewServerStop();
  m_Log.Clear();
  tsviewServerOnDisplayChanged();
  tsviewServerOnPowerSystemSuspend();
  tsviewServerOnPowerSystemResumed();
  tsviewServerStop();
  // Nothing reaches the parts of the stopped loop, and a second stop is harmless. The log was
  // cleared after the first stop, so its shutdown lines do not count here.
  EXPECT_TRUE(m_Log.Lines().empty());
}

// Defaults in place of settings the engine cannot read could, for one, turn
// a required TLS into plain connections: the start refuses, names the file
// and why, and the file stays as it is.
TEST_F(EntryFunctions, StartRefusesAPreferencesFileItCannotRead) {
  PLUPList& store = PLUPList::GetInstance();
  const std::string path = store.PlistPathGet();
  const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>EncryptionSslEnable</key>";
  // The XML breaks off inside the dictionary, after a key without a value, so the file has the
  // right beginning but cannot be parsed.
  std::ofstream(path, std::ios::trunc) << garbage;
  LogCapture log;
  EXPECT_EQ(tsviewServerStart(), 0);
  EXPECT_TRUE(log.Contains("tsviewServerStart failed! Preferences " + path + " cannot be read: not a property list"));
  EXPECT_TRUE(m_Log.Lines().empty()) << "no loop ran";
  std::ifstream in(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), garbage);

  std::remove(path.c_str());
  EXPECT_EQ(tsviewServerStart(), 1);
}

TEST_F(EntryFunctions, DisplayChangePostsOneRecordPerDisplay) {
  // The left display has 1920 by 1200 pixels for an area of 1920 by 1080, so its picture does not
  // fill the panel. The rotation has a fraction to show how it is rounded.
  platform::ActiveDisplaysProviderSet([] {
    platform::DisplayInfo main;
    main.serialNumber = 1;
    main.bounds = {0, 0, 1440, 900};
    main.pixelWidth = 2880;
    main.pixelHeight = 1800;
    platform::DisplayInfo left;
    left.serialNumber = 258;
    left.bounds = {-1920, 0, 1920, 1080};
    left.pixelWidth = 1920;
    left.pixelHeight = 1200;
    left.rotation = 90.7;
    return std::vector<platform::DisplayInfo>{main, left};
  });
  ASSERT_EQ(tsviewServerStart(), 1);
  m_Log.Clear();
  tsviewServerOnDisplayChanged();
  tsviewServerOnPowerDisplaySuspended();
  // Rectangles are left:top:right:bottom. The main display's shape matches its pixels, so it fills
  // 0:0:2880:1800. The left one is centred: (1200 - 1080) / 2 = 60 rows stay free above and below,
  // giving 60 to 1140. The area around both runs from -1920 to 1440 and down to 1080, the larger
  // height. Rotation 90.7 is cut to 90.
  EXPECT_EQ(m_Log.Matching("DisplayCoordinatesSet"),
            Lines({"DisplayCoordinatesSet(1,0,0:0:1440:900,0:0:2880:1800,-1920:0:1440:1080,0)",
                   "DisplayCoordinatesSet(258,0,-1920:0:0:1080,0:60:1920:1140,-1920:0:1440:1080,90)"}));
}

// Clearing the settings, whole or for one monitor, changes nothing: the loop
// runs nothing for it and the preferences file keeps every byte. Refused once
// the engine stopped, it says so.
TEST_F(EntryFunctions, SettingsClearHasNoEffect) {
  PLUPList& store = PLUPList::GetInstance();
  // Stored before the start, which reads the level, and before the file is first read, so that
  // this write is part of the bytes compared later.
  ASSERT_TRUE(store.UIntSet(L"DebugLevelSRV", 1));  // failure lines
  const auto fileRead = [&] {
    std::ifstream in(store.PlistPathGet());
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string before = fileRead();
  ASSERT_EQ(tsviewServerStart(), 1);
  tsviewServerOnPowerDisplaySuspended();  // the loop has run its start-up
  m_Log.Clear();
  ItsviewLibServerApi* server = korvidServerApiGet();
  LogCapture log;
  server->SettingsClear();
  server->SettingsClear(L"dev-1");
  tsviewServerOnPowerDisplaySuspended();  // returns once both have run
  EXPECT_EQ(m_Log.Lines(), Lines({"ConnectorsDisable(1)", "DisplayDisconnectAll()", "UnidentifiedRemoveAll()"}));
  EXPECT_TRUE(log.Lines("SEServer::SettingsClear").empty());
  EXPECT_EQ(fileRead(), before);
  tsviewServerStop();
  m_Log.Clear();
  server->SettingsClear();
  server->SettingsClear(L"dev-1");
  EXPECT_TRUE(m_Log.Lines().empty());
  // The captured log covers both halves of the test. It had no SettingsClear line while the engine
  // ran, so both failures come from the calls after the stop, and one of them names the monitor.
  EXPECT_EQ(log.Lines("SEServer::SettingsClear failed!").size(), 2u);
  EXPECT_EQ(log.Lines("SEServer::SettingsClear failed! dev-1").size(), 1u);
  EXPECT_EQ(fileRead(), before);
  store.UIntSet(L"DebugLevelSRV", 0);
}

// A global because the callback is a plain function pointer and cannot capture. The test reads it
// after a suspend call has returned, when the queued input has been dealt with.
std::vector<int32_t> g_Bubbles;

TEST_F(EntryFunctions, KeyboardFromAPlainNetworkViewerNeedsEncryption) {
  g_Bubbles.clear();
  tsviewServerEventCallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, [](int32_t code) { g_Bubbles.push_back(code); },
                                0);
  ASSERT_EQ(tsviewServerStart(), 1);
  ItsviewServerCommunicationEvents* adapter = korvidServerApiGet()->CommunicationEventsGet();
  FakeCommon common(m_Log, L"dev-1", L"Phone");
  // The system type comes back as the last value of the sent input: key 30, 0, 0x10 printed as 16,
  // and type 3.
  common.m_OsType = 3;
  common.m_ConnectionType = 0;
  adapter->InputKeyboardHardware(&common, 30, 0, 0x10);
  tsviewServerOnPowerDisplaySuspended();
  EXPECT_TRUE(m_Log.Matching("KeyboardInputSend").empty());
  // The refused key shows in two ways: nothing was sent on, and the user interface got code 255
  // once. The list must be the same after the encrypted attempt, which adds no further notice.
  EXPECT_EQ(g_Bubbles, std::vector<int32_t>({255}));
  // The same viewer connected again over TLS.
  FakeCommon encrypted(m_Log, L"dev-1", L"Phone");
  encrypted.m_OsType = 3;
  encrypted.m_ConnectionType = 0;
  encrypted.m_Encrypted = true;
  adapter->InputKeyboardHardware(&encrypted, 30, 0, 0x10);
  tsviewServerOnPowerDisplaySuspended();
  EXPECT_EQ(m_Log.Matching("KeyboardInputSend"), Lines({"KeyboardInputSend(30,0,16,3)"}));
  EXPECT_EQ(g_Bubbles, std::vector<int32_t>({255}));
  tsviewServerEventCallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(EntryFunctions, DebugLevelsComeFromThePreferences) {
  PLUPList& store = PLUPList::GetInstance();
  // Different values for the first four keys, so that a level delivered to the wrong module would
  // show.
  ASSERT_TRUE(store.UIntSet(L"DebugLevelSRV", 7));
  ASSERT_TRUE(store.UIntSet(L"DebugLevelAPI", 3));
  ASSERT_TRUE(store.UIntSet(L"DebugLevelIMG", 5));
  ASSERT_TRUE(store.UIntSet(L"DebugLevelPLS", 9));
  ASSERT_TRUE(store.UIntSet(L"DebugLevelCNE", 1));
  ASSERT_TRUE(store.UIntSet(L"DebugLevelCSE", 1));
  ASSERT_EQ(tsviewServerStart(), 1);
  EXPECT_EQ(SEUtilDebugLevelGet(), 7u);
  EXPECT_EQ(SEUtilDebugLevelApiGet(), 3u);
  EXPECT_EQ(DebugLevelSLI.load(), 5u);
  EXPECT_EQ(PLDebugLevel.load(), 9u);
  {
    LogCapture log;
    // These two levels are checked by their effect: a trace with mask 1 appears when level 1 has
    // arrived.
    L4UtilDebugTrace(1, L"l4-probe\n");
    L5UtilDebugTrace(1, L"l5-probe\n");
    EXPECT_TRUE(log.Contains("l4-probe"));
    EXPECT_TRUE(log.Contains("l5-probe"));
  }
  // Levels are taken over at a start, so the zeros are stored while stopped and the engine is
  // started again. This also keeps the raised levels from reaching later tests.
  tsviewServerStop();
  for (const wchar_t* key : {L"DebugLevelSRV", L"DebugLevelAPI", L"DebugLevelIMG", L"DebugLevelPLS", L"DebugLevelCNE",
                             L"DebugLevelCSE"})
    store.UIntSet(key, 0);
  ASSERT_EQ(tsviewServerStart(), 1);
  EXPECT_EQ(SEUtilDebugLevelGet(), 0u);
  EXPECT_EQ(PLDebugLevel.load(), 0u);
  LogCapture log;
  L4UtilDebugTrace(1, L"l4-silent\n");
  L5UtilDebugTrace(1, L"l5-silent\n");
  EXPECT_FALSE(log.Contains("l4-silent"));
  EXPECT_FALSE(log.Contains("l5-silent"));
}

}  // namespace
