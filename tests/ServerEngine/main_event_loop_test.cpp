#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "L5CommunicationServiceCore.h"
#include "L5RecordingEvents.h"
#include "L5TestViewer.h"
#include "Eventually.h"
#include "LogCapture.h"
#include "MainLoopHarness.h"
#include "PLSSettingsCommL5.h"
#include "SEDisplayCoordinates.h"
#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEMainCommandQueue.h"
#include "SocketPairTransport.h"
#include "ThreadBlocked.h"

namespace {

using Lines = std::vector<std::string>;

class MainLoop : public MainLoopHarness {
 protected:
  // Soft keys are typed on a thread of their own: waits until count were.
  Lines SoftKeysAwait(size_t count) {
    EXPECT_TRUE(EventuallyTrue([&] { return m_Log.Matching("SoftKey").size() >= count; }));
    return m_Log.Matching("SoftKey");
  }
  // False when the loop did not run what was submitted before within the limit.
  bool SyncWithin(uint32_t limitMs) {
    PLSEventManualReset ran(false);
    return Submit(SE_MAIN_CMD_WAIT_SYNC, &ran) && ran.Wait(limitMs) == PLS_WAIT_OBJECT_0;
  }
  // What viewer dev-1 typed and injected in the soft-key tests, in order.
  Lines TypingInput() {
    Lines lines = m_Log.Lines();
    std::erase_if(lines, [](const std::string& line) {
      return line.rfind("SoftKey(", 0) != 0 && line.rfind("KeyboardInputSend(", 0) != 0 &&
             line.rfind("MouseInputSend(0,", 0) != 0;
    });
    return lines;
  }
  // Once the soft-key thread, after the key it was typing, sleeps waiting for more.
  bool SoftKeyThreadIdle() {
    const auto inside = [](const ThreadSyscall& call, const void* object, size_t size) {
      return ThreadFutexOn(object, size)(call);
    };
    return ThreadBlockedAwait(m_Events.m_SoftKeyThread, [&](const ThreadSyscall& call) {
      return ThreadSyscallIn({SYS_futex})(call) && !inside(call, &m_Events, sizeof m_Events) &&
             !inside(call, &m_Log, sizeof m_Log) && !inside(call, &m_Handler, sizeof m_Handler);
    });
  }
  // The lines without the counts of repeats held back, which come when a
  // window of a second ends.
  Lines LinesButHeldBack() {
    Lines lines = m_Log.Lines();
    std::erase_if(lines, [](const std::string& line) { return line.find("HeldBack(") != std::string::npos; });
    return lines;
  }
};

TEST_F(MainLoop, StartUpEnablesConnectorsAndShutdownRunsInOrder) {
  ASSERT_TRUE(m_Handler.Start(nullptr, nullptr, &m_Events, 7, 8, L"Adapter", true));
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"OnConnectorsEnable(0)"}));
  m_Log.Clear();
  LoopStop();
  EXPECT_EQ(m_Log.Lines(), Lines({"OnConnectorsDisable(0)", "DisplayRemoveAll()", "AudioSpeakerDisconnectAll()",
                                  "AudioSpeakerRemoveAll()", "UnidentifiedRemoveAll()", "Close()", "ServerStopped()"}));
}

// A viewer still listed at the stop is reported gone once, after its
// connection was closed and before the engine counts as stopped; a device
// that took its own connection over is one viewer.
TEST_F(MainLoop, ShutdownReportsEveryListedViewerOnce) {
  LoopStart();
  DisplayListed(L"dev-1");
  DisplayListed(L"dev-2");
  DisplayListed(L"DEV-1");
  LoopStop();
  const Lines dropped = {"Dropped(dev-1,Viewer 127.0.0.1:5000,3,0)", "Dropped(dev-2,Viewer 127.0.0.1:5000,3,0)"};
  EXPECT_EQ(m_Log.Matching("Dropped"), dropped);
  const Lines lines = m_Log.Lines();
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("~Desktop(DEV-1)"), at(dropped.front()));
  EXPECT_LT(at(dropped.back()), at("ServerStopped()"));
}

TEST_F(MainLoop, ConnectorFailureAtStartIsLoggedAndTheLoopRuns) {
  LogCapture log;
  m_Events.m_ConnectorsEnableResult = false;
  LoopStart();
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::Run m_pEvents->OnConnectorsEnable failed!"));
  EXPECT_TRUE(Submit(SE_MAIN_EVT_POWER_RESUMED));
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"ExpiryRestartAll()", "OnConnectorsEnable(1)"}));
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::Run EVT_POWER_RESUMED failed! m_pEvents->OnConnectorsEnable"));
}

TEST_F(MainLoop, StartWhileRunningFailsAndKeepsTheLoop) {
  LoopStart();
  EXPECT_FALSE(m_Handler.Start(nullptr, nullptr, &m_Events, 0, 0, L"Other", false));
  EXPECT_TRUE(Submit(SE_MAIN_CMD_API_INITIALIZE));
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"PlugMissingDisplayAdapter(7,8,Adapter,1)"}));
}

TEST_F(MainLoop, StartWithoutPartsFails) {
  SEMainEventPartsFactorySet(nullptr);
  LogCapture log;
  EXPECT_FALSE(m_Handler.Start(nullptr, nullptr, &m_Events, 0, 0, L"", false));
  EXPECT_FALSE(m_Handler.IsRunning());
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::Start failed!"));
}

TEST_F(MainLoop, CommandsRunInSubmissionOrder) {
  LoopStart();
  for (int32_t dx = 1; dx <= 5; ++dx)
    ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, new SEInputDataMouse{dx, 0, 0, 0, 0}));
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"MouseInputSend(1,0,0,0,0)", "MouseInputSend(2,0,0,0,0)", "MouseInputSend(3,0,0,0,0)",
                                  "MouseInputSend(4,0,0,0,0)", "MouseInputSend(5,0,0,0,0)"}));
}

// No loop would run it, and a later start would run it out of its time.
TEST_F(MainLoop, SubmissionBeforeAnyStartIsRefusedAndLeavesThePayload) {
  auto* mouse = new SEInputDataMouse{1, 0, 0, 0, 0};
  EXPECT_FALSE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, mouse));
  delete mouse;  // still the caller's
  LoopStart();
  Sync();
  EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(MainLoop, SubmissionAfterExitRequestIsRefusedAndLeavesThePayload) {
  LoopStart();
  m_Handler.RequestExit();
  auto* mouse = new SEInputDataMouse{};
  EXPECT_FALSE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, mouse));
  delete mouse;  // still the caller's
  m_Handler.Wait(PLS_INFINITE);
  // The next start accepts commands again.
  LoopStart();
  EXPECT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, new SEInputDataMouse{9, 0, 0, 0, 0}));
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"MouseInputSend(9,0,0,0,0)"}));
}

TEST_F(MainLoop, ShutdownCleansUpQueuedCommandsWithoutRunningThem) {
  LogCapture log;
  m_Events.m_EnableGate.Arm();
  ASSERT_TRUE(m_Handler.Start(nullptr, nullptr, &m_Events, 0, 0, L"", false));
  m_Events.m_EnableGate.WaitArrived();  // the loop is held in its start-up
  auto* listed = DisplayListed(L"dev-1");
  ASSERT_TRUE(Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, new FakeUnidentified(m_Log, L"u-1", L"n")));
  ASSERT_TRUE(Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY, new FakeDesktop(m_Log, L"queued-display")));
  ASSERT_TRUE(Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER, new FakeSpeaker(m_Log, L"queued-speaker")));
  ASSERT_TRUE(Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, listed, 2, 0));
  ASSERT_TRUE(Submit(SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE, nullptr, 0, 0, new SEDisplayCoordinatesRecord{}));
  ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, listed->CommonGet(), 0, 0, new SEInputDataKeyboard{}));
  ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, listed->CommonGet(), 0, 0, new SEInputDataMouse{}));
  auto* touch = new SEInputDataTouch();
  touch->Initialize(2, 0, 100, 100);
  touch->Insert(1, 2, 3);
  ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_TOUCH, listed->CommonGet(), 0, 0, touch));
  ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_PEN, listed->CommonGet(), 0, 0, new SEInputDataPen{}));
  PLSEventManualReset waiting(false);
  ASSERT_TRUE(Submit(SE_MAIN_CMD_WAIT_SYNC, &waiting));
  m_Handler.RequestExit();
  m_Events.m_EnableGate.Open();
  m_Handler.Wait(PLS_INFINITE);

  EXPECT_EQ(waiting.Wait(0), PLS_WAIT_OBJECT_0);
  // Nothing ran; the services the engine had taken over are deleted, payloads freed (the leak checker watches).
  EXPECT_TRUE(m_Log.Matching("MouseInputSend").empty());
  EXPECT_TRUE(m_Log.Matching("KeyboardInputSend").empty());
  EXPECT_TRUE(m_Log.Matching("DisplayCoordinatesSet").empty());
  // A queued connection is stopped, which releases its transport, then deleted.
  const Lines lines = m_Log.Lines();
  const auto stopped = std::find(lines.begin(), lines.end(), "OperationStop(u-1)");
  const auto deleted = std::find(lines.begin(), lines.end(), "~Unidentified(u-1)");
  ASSERT_NE(deleted, lines.end());
  EXPECT_LT(stopped, deleted);
  EXPECT_TRUE(m_Log.Has("~Desktop(queued-display)"));
  EXPECT_TRUE(m_Log.Has("~Speaker(queued-speaker)"));
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::CommandCleanup_ SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY"));
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::CommandCleanup_ SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY"));
}

// A real connection over a socket pair, as the listener reports it; the test
// holds the viewer's end.
class MainLoopConnection : public MainLoop {
 protected:
  ~MainLoopConnection() override { close(m_Viewer); }
  ItsviewServerCommServiceUnidentified* Connection() {
    auto* transport = new SocketPairTransport();
    m_Viewer = transport->ViewerSocketGet();
    return new L5CommunicationServiceCore(transport, u"127.0.0.1:5000", &m_L5Events, &PLSSettingsCommL5::Instance());
  }
  // The connection's socket was closed and its transport freed.
  void ExpectReleased() {
    EXPECT_EQ(SocketPairTransport::LiveCountGet(), m_TransportsBefore);
    EXPECT_TRUE(L5TestWaitClosed(m_Viewer));
  }

  const int m_TransportsBefore = SocketPairTransport::LiveCountGet();
  L5RecordingEvents m_L5Events;
  int m_Viewer = -1;
};

TEST_F(MainLoopConnection, AConnectionStillQueuedAtShutdownReleasesItsSocket) {
  m_Events.m_EnableGate.Arm();
  ASSERT_TRUE(m_Handler.Start(nullptr, nullptr, &m_Events, 0, 0, L"", false));
  m_Events.m_EnableGate.WaitArrived();
  ASSERT_TRUE(Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, Connection()));
  m_Handler.RequestExit();
  m_Events.m_EnableGate.Open();
  m_Handler.Wait(PLS_INFINITE);
  ExpectReleased();
}

TEST_F(MainLoopConnection, AConnectionQueuedBeforeASuspendIsClosedThere) {
  LoopStart();
  m_Events.m_DisableGate.Arm();
  Submit(SE_MAIN_EVT_POWER_SUSPEND);
  m_Events.m_DisableGate.WaitArrived();  // the listener is being stopped
  Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, Connection());
  Submit(SE_MAIN_EVT_POWER_RESUMED);
  m_Events.m_DisableGate.Open();
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"OnConnectorsDisable(1)", "DisplayDisconnectAll()", "UnidentifiedRemoveAll()",
                                  "ExpiryRestartAll()", "OnConnectorsEnable(1)"}));
  ExpectReleased();
}

TEST_F(MainLoop, IgnoredCodesHaveNoEffect) {
  LoopStart();
  for (int32_t code : {1, 9, 10, 11, 18, 26, 27, 40}) ASSERT_TRUE(Submit(code));
  Sync();
  EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(MainLoop, AdapterPlugFailureRaisesBubbleOne) {
  LogCapture log;
  m_World.m_Results["PlugMissingDisplayAdapter"] = false;
  LoopStart();
  Submit(SE_MAIN_CMD_API_INITIALIZE);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"PlugMissingDisplayAdapter(7,8,Adapter,1)", "Bubble(1)", "AdapterFailed()"}));
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::Run DeviceApiLifetime.PlugMissingDisplayAdapter failed! Adapter"));
}

TEST_F(MainLoop, UnidentifiedConnectionsAreCounted) {
  LoopStart();
  auto* core = new FakeUnidentified(m_Log, L"u-1", L"n");
  Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, core);
  Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED, core);
  Sync();
  m_World.m_Results["UnidentifiedInsert"] = false;
  Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, new FakeUnidentified(m_Log, L"u-2", L"n"));
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"UnidentifiedInsert(u-1)", "Count(1,1,1)", "UnidentifiedRemove(u-1)",
                                  "~Unidentified(u-1)", "Count(1,0,0)", "UnidentifiedInsert(u-2)",
                                  "~Unidentified(u-2)", "Bubble(11)"}));
}

class IdentifiedDisplay : public MainLoop {
 protected:
  FakeDesktop* Identify(const std::wstring& id) {
    auto* desktop = new FakeDesktop(m_Log, id);
    Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED,
           new FakeUnidentified(m_Log, id, desktop->CommonGet()->DeviceNameGet()));
    Submit(SE_MAIN_CMD_API_INITIALIZE);
    Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY, desktop);
    Sync();
    return desktop;
  }
};

TEST_F(IdentifiedDisplay, IsListedPluggedAndAnnounced) {
  LoopStart();
  Identify(L"dev-1");
  EXPECT_EQ(m_Log.Lines(),
            Lines({"UnidentifiedInsert(dev-1)", "Count(1,1,1)", "PlugMissingDisplayAdapter(7,8,Adapter,1)",
                   "DisplayInsert(dev-1,0)", "~Unidentified(dev-1)", "SectionAttach(dev-1,dev-1)",
                   "PlugMissingDisplayMonitor(dev-1,events)", "PlugMissingInput()",
                   "Established(dev-1,Viewer 127.0.0.1:5000)"}));
}

TEST_F(IdentifiedDisplay, FailuresDisconnectOrKeepAsTheStepRequires) {
  struct Case {
    const char* failing;
    int32_t bubble;
    bool disconnected;
    bool announced;
  };
  for (const Case& c : {Case{"DisplayInsert", 12, true, false}, Case{"PlugMissingDisplayMonitor", 3, true, false},
                        Case{"PlugMissingInput", 4, false, true}}) {
    SCOPED_TRACE(c.failing);
    m_World.m_Results = {{c.failing, false}};
    m_World.m_Bubbles[c.failing] = c.bubble;
    LoopStart();
    Identify(L"dev-1");
    EXPECT_EQ(m_Log.Has("Disconnect(dev-1,0)"), c.disconnected);
    EXPECT_EQ(m_Log.Has("Established(dev-1,Viewer 127.0.0.1:5000)"), c.announced);
    EXPECT_TRUE(m_Log.Has("Bubble(" + std::to_string(c.bubble) + ")"));
    // The close report that follows deletes the service whatever list it is in.
    m_Log.Clear();
    LoopStop();
    EXPECT_TRUE(m_Log.Has("~Desktop(dev-1)"));
  }
}

TEST_F(IdentifiedDisplay, ClosedDisplayIsRemovedAndReported) {
  LoopStart();
  FakeDesktop* desktop = Identify(L"dev-1");
  m_Log.Clear();
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 1, 4);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"DisplayRemove(dev-1)", "~Desktop(dev-1)", "SectionDetach(dev-1)",
                                  "ExpiryStartDisplayMonitor(dev-1,0)", "ExpiryStartInput(0)",
                                  "Dropped(dev-1,Viewer 127.0.0.1:5000,1,4)"}));
}

TEST_F(IdentifiedDisplay, IdentificationAfterSuspendIsTreatedAsGone) {
  LoopStart();
  auto* desktop = new FakeDesktop(m_Log, L"dev-1");
  Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, new FakeUnidentified(m_Log, L"dev-1", L"Viewer 127.0.0.1:5000"));
  Submit(SE_MAIN_EVT_POWER_SUSPEND);
  Submit(SE_MAIN_CMD_API_INITIALIZE);
  Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY, desktop);
  Sync();
  EXPECT_TRUE(m_Log.Matching("DisplayInsert").empty());
  EXPECT_TRUE(m_Log.Matching("PlugMissingDisplayMonitor").empty());
  EXPECT_TRUE(m_Log.Matching("Established").empty());
  m_Log.Clear();
  // The stopped connection's close report deletes the service; the console never saw it.
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"~Desktop(dev-1)"}));
}

TEST_F(MainLoop, SuspendAndResume) {
  LoopStart();
  DisplayListed(L"dev-1");
  Submit(SE_MAIN_EVT_POWER_SUSPEND);
  Submit(SE_MAIN_EVT_POWER_RESUMED);
  Submit(SE_MAIN_EVT_POWER_RESUMED);  // already enabled: nothing more
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"OnConnectorsDisable(1)", "DisplayDisconnectAll()", "Disconnect(dev-1,0)",
                                  "UnidentifiedRemoveAll()", "ExpiryRestartAll()", "OnConnectorsEnable(1)",
                                  "ExpiryRestartAll()"}));
}

TEST_F(MainLoop, ExpiryTimeoutUnplugsExpiredDevices) {
  LogCapture log;
  LoopStart();
  // Idle, with no turn under way or due that could read the expiry first.
  ASSERT_TRUE(ThreadBlockedAwait(0, ThreadFutexOn(&m_Handler, sizeof m_Handler)));
  {
    std::lock_guard<std::mutex> guard(m_World.m_Mutex);
    // Not yet due when the turn's commands have run, then a wait of 0 ms.
    m_World.m_ExpiryNext = {1, 0};
  }
  Sync();  // after this turn the loop waits 0 ms, times out and unplugs
  // Nothing more is queued until it has, or the wait would not time out.
  ASSERT_EQ(m_World.m_ExpiredUnplugged.Wait(10000), PLS_WAIT_OBJECT_0);
  EXPECT_EQ(m_Log.Lines(), Lines({"UnplugExpired()"}));
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::Run PLA_NOTIFICATION_TIMEOUT (Disconnect timer)"));
}

// A viewer that sends without pause never lets the loop's wait time out; a
// departed viewer's devices still go once they are due.
TEST_F(MainLoop, ExpiredDevicesGoEvenWhenCommandsNeverLetTheWaitTimeOut) {
  LoopStart();
  m_World.m_MouseGate.Arm();
  ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, new SEInputDataMouse{1, 0, 0, 0, 0}));
  m_World.m_MouseGate.WaitArrived();  // the loop is busy with the mouse command
  {
    std::lock_guard<std::mutex> guard(m_World.m_Mutex);
    m_World.m_ExpiryNext = {0};  // due once the command has run
  }
  // Queued meanwhile: the loop's next wait returns with it, never timing out.
  PLSEventManualReset ran(false);
  ASSERT_TRUE(Submit(SE_MAIN_CMD_WAIT_SYNC, &ran));
  m_World.m_MouseGate.Open();
  ASSERT_EQ(ran.Wait(10000), PLS_WAIT_OBJECT_0);
  Sync();
  EXPECT_EQ(m_Log.Matching("UnplugExpired"), Lines({"UnplugExpired()"}));
}

// Viewers whose input arrives as fast as the loop runs it keep its queue from
// ever running empty: a departed viewer's devices still go once due, not
// when the stream ends.
TEST_F(MainLoop, ExpiredDevicesGoWhileTheQueueNeverRunsEmpty) {
  LoopStart();
  constexpr int kStream = 200;
  int sent = 1;
  // Each mouse command, as it runs, has the next one queued.
  m_World.m_MouseSent = [&] {
    if (sent < kStream && !m_World.m_ExpiredUnplugged.IsSet() &&
        Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, new SEInputDataMouse{1, 0, 0, 1, 0}))
      ++sent;
  };
  {
    std::lock_guard<std::mutex> guard(m_World.m_Mutex);
    m_World.m_ExpiryNext = {0};  // due from the start
  }
  ASSERT_TRUE(Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, nullptr, 0, 0, new SEInputDataMouse{1, 0, 0, 1, 0}));
  ASSERT_EQ(m_World.m_ExpiredUnplugged.Wait(10000), PLS_WAIT_OBJECT_0);
  Sync();
  m_World.m_MouseSent = nullptr;
  const Lines lines = m_Log.Lines();
  const auto unplugged = std::find(lines.begin(), lines.end(), "UnplugExpired()");
  EXPECT_LE(std::count(lines.begin(), unplugged, "MouseInputSend(1,0,0,1,0)"), 2) << sent << " sent";
}

TEST_F(MainLoop, VisibilityPlugsTouchAndPenOnlyOnFirstFrame) {
  LoopStart();
  DisplayListed(L"dev-1");
  Submit(SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED, nullptr, 1, 0, nullptr, L"DEV-1");
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"Visibility(dev-1,1,0,0)"}));
  m_Log.Clear();
  m_World.m_Results["PenPlug"] = false;
  Submit(SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED, nullptr, 1, 1, nullptr, L"dev-1");
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"TouchPlug(dev-1)", "PenPlug(dev-1)", "Bubble(6)", "Visibility(dev-1,1,0,1)"}));
}

TEST_F(MainLoop, VisibilityOfAVideoWallSectionOrAnUnknownMonitor) {
  LogCapture log;
  LoopStart();
  m_World.DisplayAdd(new FakeDesktop(m_Log, L"dev-1"), L"wall-1");
  m_World.DisplayAdd(new FakeDesktop(m_Log, L"dev-2"), L"wall-1");
  Submit(SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED, nullptr, 1, 1, nullptr, L"wall-1");
  Submit(SE_MAIN_EVT_DISPLAY_VISIBILITY_CHANGED, nullptr, 1, 1, nullptr, L"nobody");
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"Bubble(10)", "Visibility(dev-1,1,0,1)", "Visibility(dev-2,1,1,1)"}));
  EXPECT_TRUE(log.Contains("(Visibility) HID unsupported! Creative video wall wall-1"));
  EXPECT_TRUE(log.Contains("(Visibility) SEComSvcListIteratorDisplayFind failed! nobody"));
}

TEST_F(MainLoop, RotationReachesTheConsoleOnlyForAVisibleOwnMonitor) {
  LogCapture log;
  LoopStart();
  FakeDesktop* desktop = DisplayListed(L"dev-1");
  Submit(SE_MAIN_CMD_SEND_ROTATION, desktop);  // no rotation pending
  Sync();
  desktop->m_Rotation = 90;
  Submit(SE_MAIN_CMD_SEND_ROTATION, desktop);
  Sync();
  EXPECT_EQ(LinesButHeldBack(), Lines({"DisplayMonitorInfoGet(dev-1)", "Rotation(259,0,90)"}));
  m_Log.Clear();
  m_World.m_MonitorVisible = false;
  Submit(SE_MAIN_CMD_SEND_ROTATION, desktop);
  Sync();
  EXPECT_EQ(LinesButHeldBack(), Lines({"DisplayMonitorInfoGet(dev-1)"}));
  EXPECT_TRUE(log.Contains("Rotation failed! Display monitor is not attached dev-1"));
}

TEST_F(MainLoop, CoordinatesUpdateReachesControllerAndConsole) {
  LoopStart();
  auto* record = new SEDisplayCoordinatesRecord{};
  record->m_DisplayId = 258;
  record->m_Flag = true;
  record->m_Coordinates = {{10, 20, 30, 40}, {0, 0, 20, 20}, {0, 0, 100, 50}, 90};
  Submit(SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE, nullptr, 0, 0, record);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"DisplayCoordinatesSet(258,0,10:20:30:40,0:0:20:20,0:0:100:50,90)",
                                  "ClientInfoListGet()", "CoordinatesUpdated(0,null)"}));
}

TEST_F(MainLoop, UnplugCommandsFromTheMonitor) {
  LoopStart();
  m_DeviceEvents.OnUnplugged(L"dev-1");
  m_DeviceEvents.OnVisibleNotify(true);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"TouchUnplug(dev-1)", "PenUnplug(dev-1)"}));
}

TEST_F(MainLoop, KeyboardPolicyDropsRefusedInput) {
  LoopStart();
  FakeDesktop* desktop = DisplayListed(L"dev-1");
  FakeCommon& common = desktop->m_Common;
  common.m_OsType = 3;
  common.m_ConnectionType = 0;
  m_Events.m_KeyboardAllowed = false;
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, &common, 0, 0, new SEInputDataKeyboard{30, 0, 0x10});
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &common, 65);
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE, &common, 30);
  Sync();
  // A connection's answer does not change: it is asked once per window.
  EXPECT_EQ(LinesButHeldBack(), Lines({"Verify(3,0,0)"}));
  m_Log.Clear();
  m_Events.m_KeyboardAllowed = true;
  FakeCommon& encrypted = DisplayListed(L"dev-2")->m_Common;
  encrypted.m_OsType = 3;
  encrypted.m_Encrypted = true;
  m_World.m_ScanCodes[29] = 0x2A;
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, &encrypted, 0, 0, new SEInputDataKeyboard{29, 5, 0x10});
  Sync();
  EXPECT_EQ(LinesButHeldBack(),
            Lines({"Verify(3,0,1)", "ScanCodeGet(29,5,0,3,16)", "KeyboardInputSend(29,42,16,3)"}));
}

TEST_F(MainLoop, SoftwareKeys) {
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  m_World.m_ScanCodes[31] = 0x1F;
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE, &common, 31);
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_SCANCCODE, &common, 99);  // maps to nothing
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &common, 0x41);
  Sync();
  EXPECT_EQ(SoftKeysAwait(2), Lines({"SoftKey(31,8)", "SoftKey(65,4)"}));
}

TEST_F(MainLoop, SoftKeySurrogateHalvesArriveAsOneCharacter) {
  LoopStart();
  FakeCommon& first = DisplayListed(L"dev-1")->m_Common;
  FakeCommon& second = DisplayListed(L"dev-2")->m_Common;
  // U+1F600 as two messages, interleaved with another viewer's key.
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &first, 0xD83D);
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &second, 0x42);
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &first, 0xDE00);
  // A lone high half followed by a plain character, and a lone low half.
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &first, 0xD83D);
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &first, 0x41);
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &first, 0xDE00);
  Sync();
  EXPECT_EQ(SoftKeysAwait(5), Lines({"SoftKey(66,4)", "SoftKey(128512,4)", "SoftKey(65533,4)", "SoftKey(65,4)",
                                     "SoftKey(65533,4)"}));
}

TEST_F(MainLoop, TouchEmulationRules) {
  struct Case {
    const char* name;
    std::wstring section;  // the display's section name
    int32_t count;
    uint32_t flags;  // first contact's third word
    int32_t touchFlag;
    bool emulate;
  };
  const Case cases[] = {
      {"own monitor, absolute, flag 1", L"dev-1", 1, 1, 1, true},
      {"own monitor, absolute, flag 0", L"dev-1", 1, 1, 0, false},
      {"contact bit clear", L"dev-1", 1, 2, 0, true},
      {"no contacts", L"dev-1", 0, 1, 0, true},
      {"video-wall section", L"wall", 1, 1, 0, true},
  };
  LoopStart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* desktop = new FakeDesktop(m_Log, L"dev-1");
    m_World.DisplayAdd(desktop, c.section);
    auto* touch = new SEInputDataTouch();
    touch->Initialize(c.count, 77, 800, 600);
    touch->Insert(10, 20, c.flags);
    m_Log.Clear();
    Submit(SE_MAIN_CMD_SEND_INPUT_TOUCH, desktop->CommonGet(), c.touchFlag, 0, touch);
    Sync();
    const std::vector<std::string> sends = m_Log.Matching("TouchInputSend");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_NE(sends[0].find("emulate=" + std::to_string(c.emulate)), std::string::npos) << sends[0];
    std::wstring name;
    m_World.DisplayRemove(desktop, name);
  }
}

TEST_F(MainLoop, FailedTouchAndPenInputRaiseBubbles) {
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  m_World.m_Results["TouchInputSend"] = false;
  m_World.m_Results["PenInputSend"] = false;
  auto* touch = new SEInputDataTouch();
  touch->Initialize(1, 0, 10, 10);
  touch->Insert(1, 1, 1);
  Submit(SE_MAIN_CMD_SEND_INPUT_TOUCH, &common, 0, 0, touch);
  Submit(SE_MAIN_CMD_SEND_INPUT_PEN, &common, 0, 0, new SEInputDataPen{});
  Sync();
  EXPECT_EQ(m_Log.Matching("Bubble"), Lines({"Bubble(5)", "Bubble(6)"}));
}

// A key stroke takes its pause on the soft-key thread: the loop runs the
// other viewers' commands meanwhile, and the keys are typed in order.
TEST_F(MainLoop, SoftKeysAreTypedOffTheLoopInOrder) {
  LoopStart();
  FakeCommon& typing = DisplayListed(L"dev-1")->m_Common;
  FakeCommon& other = DisplayListed(L"dev-2")->m_Common;
  m_Events.m_SoftKeyGate.Arm();
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'a');
  m_Events.m_SoftKeyGate.WaitArrived();  // the key is being typed
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'b');
  Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, &other, 0, 0, new SEInputDataMouse{1, 0, 0, 1, 0});
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &other, 'x');
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'c');
  const bool ran = SyncWithin(10000);
  const Lines typedMeanwhile = m_Log.Matching("SoftKey");
  const bool movedMeanwhile = m_Log.Has("MouseInputSend(1,0,0,1,0)");
  m_Events.m_SoftKeyGate.Open();
  EXPECT_TRUE(ran) << "the loop waited for the key stroke";
  EXPECT_TRUE(movedMeanwhile);
  EXPECT_EQ(typedMeanwhile, Lines({"SoftKey(97,4)"}));
  EXPECT_EQ(SoftKeysAwait(4), Lines({"SoftKey(97,4)", "SoftKey(98,4)", "SoftKey(120,4)", "SoftKey(99,4)"}));
}

// A connection that types faster than keys can be struck (a long paste) has as
// many keys waiting as the loop's queue lets it have pending; the rest are
// dropped, with one trace line. Another connection's key is typed in its turn,
// after one more of the paste's, not after the paste.
TEST_F(MainLoop, SoftKeysWaitingPerConnectionAreBoundedAndConnectionsTakeTurns) {
  LogCapture log;
  LoopStart();
  FakeCommon& typing = DisplayListed(L"dev-1")->m_Common;
  FakeCommon& other = DisplayListed(L"dev-2")->m_Common;
  m_Events.m_SoftKeyGate.Arm();
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'a');
  m_Events.m_SoftKeyGate.WaitArrived();
  // In two steps, so that the loop's own queue never holds too many of them.
  for (size_t i = 0; i < SEMainCommandQueue::kInputPendingMax; ++i)
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'b');
  bool ran = SyncWithin(10000);
  if (ran) {
    for (int i = 0; i < 8; ++i) Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'c');
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &other, 'x');
    ran = SyncWithin(10000);
  }
  m_Events.m_SoftKeyGate.Open();
  ASSERT_TRUE(ran) << "the loop waited for the key stroke";
  const Lines typed = SoftKeysAwait(SEMainCommandQueue::kInputPendingMax + 2);
  Sync();
  EXPECT_EQ(m_Log.Matching("SoftKey").size(), SEMainCommandQueue::kInputPendingMax + 2);
  EXPECT_EQ(std::count(typed.begin(), typed.end(), "SoftKey(98,4)"), SEMainCommandQueue::kInputPendingMax);
  EXPECT_EQ(std::count(typed.begin(), typed.end(), "SoftKey(99,4)"), 0);
  ASSERT_GE(typed.size(), 3u);
  EXPECT_EQ(typed[2], "SoftKey(120,4)");
  EXPECT_EQ(log.Lines("SEThreadKeyboardSoftware::KeySubmit failed! Input flood, dropping keys dev-1").size(), 1u);
  EXPECT_TRUE(log.Lines("SEThreadMainEventHandler::CommandSubmit failed!").empty());
}

// Text typed then Enter, or pasted then a click: a viewer's input after its
// soft keys waits until they are typed, and reaches the desktop in the order
// sent; another viewer's input does not wait.
TEST_F(MainLoop, AViewersInputAfterItsSoftKeysWaitsUntilTheyAreTyped) {
  LoopStart();
  FakeCommon& typing = DisplayListed(L"dev-1")->m_Common;
  FakeCommon& other = DisplayListed(L"dev-2")->m_Common;
  m_World.m_ScanCodes[28] = 0x1C;
  m_Events.m_SoftKeyGate.Arm();
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'a');
  m_Events.m_SoftKeyGate.WaitArrived();  // the key is being typed
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'b');
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'c');
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, &typing, 0, 0, new SEInputDataKeyboard{28, 0, 0x10});
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'd');
  Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, &typing, 0, 0, new SEInputDataMouse{0, 0, 0, 2, 0});
  Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, &other, 0, 0, new SEInputDataMouse{1, 0, 0, 1, 0});
  const bool ran = SyncWithin(10000);
  const bool otherMoved = m_Log.Has("MouseInputSend(1,0,0,1,0)");
  const Lines early = TypingInput();
  m_Events.m_SoftKeyGate.Open();
  EXPECT_TRUE(ran) << "the loop waited for the key stroke";
  EXPECT_TRUE(otherMoved);
  EXPECT_EQ(early, Lines({"SoftKey(97,4)"}));
  ASSERT_TRUE(EventuallyTrue([&] { return m_Log.Has("MouseInputSend(0,0,0,2,0)"); }));
  EXPECT_EQ(TypingInput(), Lines({"SoftKey(97,4)", "SoftKey(98,4)", "SoftKey(99,4)", "KeyboardInputSend(28,28,16,1)",
                                  "SoftKey(100,4)", "MouseInputSend(0,0,0,2,0)"}));
}

// Keys not typed yet are not typed once the viewer has gone, the host
// suspends or the engine stops. Of the input that waited behind them, the
// releases still reach the desktop, so that a key or button released after
// the keys does not stay pressed; a press whose release will not come is not
// made.
TEST_F(MainLoop, SoftKeysNotTypedAreDroppedAndOnlyTheReleasesBehindThemStillRun) {
  enum End { kClose, kSuspend, kStop };
  const struct {
    const char* name;
    End end;
  } cases[] = {{"close report", kClose}, {"suspend", kSuspend}, {"stop", kStop}};
  m_World.m_ScanCodes[29] = 29;
  m_World.m_ScanCodes[30] = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_Log.Clear();
    LoopStart();
    FakeDesktop* desktop = DisplayListed(L"dev-1");
    FakeCommon& typing = desktop->m_Common;
    // Ctrl and the left button held while pasting: the paste's keys, then
    // their releases, and a press of another key.
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, &typing, 0, 0, new SEInputDataKeyboard{29, 0, 0});
    Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, &typing, 0, 0, new SEInputDataMouse{0, 0, 0, 2, 0});
    m_Events.m_SoftKeyGate.Arm();
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'a');
    m_Events.m_SoftKeyGate.WaitArrived();
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'b');
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'c');
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, &typing, 0, 0, new SEInputDataKeyboard{29, 0, 2});
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &typing, 'd');
    Submit(SE_MAIN_CMD_SEND_INPUT_MOUSE, &typing, 0, 0, new SEInputDataMouse{0, 0, 0, 4, 0});
    Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, &typing, 0, 0, new SEInputDataKeyboard{30, 0, 0});
    if (c.end == kStop) {
      m_Events.m_DisableGate.Arm();
      m_Handler.RequestExit();
      m_Events.m_DisableGate.WaitArrived();  // the loop is stopping
    } else {
      if (c.end == kClose)
        Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
      else
        Submit(SE_MAIN_EVT_POWER_SUSPEND);
      Sync();
    }
    m_Events.m_SoftKeyGate.Open();
    EXPECT_TRUE(SoftKeyThreadIdle());
    if (c.end == kStop)
      m_Events.m_DisableGate.Open();
    else
      Sync();  // the report of the key typed has run
    LoopStop();
    EXPECT_EQ(TypingInput(), Lines({"KeyboardInputSend(29,29,0,1)", "MouseInputSend(0,0,0,2,0)", "SoftKey(97,4)",
                                    "KeyboardInputSend(29,29,2,1)", "MouseInputSend(0,0,0,4,0)"}));
  }
}

// Refusals a viewer can cause again and again reach the console once per
// window and code; what the window held back is counted, and reported at the
// latest when the viewer leaves.
TEST_F(MainLoop, RepeatedRefusalsAreReportedOncePerWindowWithTheirCount) {
  LoopStart();
  FakeDesktop* desktop = DisplayListed(L"dev-1");
  FakeCommon& common = desktop->m_Common;
  FakeCommon& other = DisplayListed(L"dev-2")->m_Common;
  m_Events.m_KeyboardAllowed = false;
  m_World.m_Results["TouchInputSend"] = false;
  m_World.m_Results["PenInputSend"] = false;
  const auto touch = [] {
    auto* record = new SEInputDataTouch();
    record->Initialize(1, 0, 10, 10);
    record->Insert(1, 1, 1);
    return record;
  };
  for (int i = 0; i < 3; ++i) Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &common, 'k');
  for (int i = 0; i < 2; ++i) Submit(SE_MAIN_CMD_SEND_INPUT_TOUCH, &common, 0, 0, touch());
  for (int i = 0; i < 4; ++i) Submit(SE_MAIN_CMD_SEND_INPUT_PEN, &common, 0, 0, new SEInputDataPen{});
  Submit(SE_MAIN_CMD_SEND_INPUT_PEN, &other, 0, 0, new SEInputDataPen{});
  Sync();
  EXPECT_EQ(m_Log.Matching("Verify"), Lines({"Verify(1,0,0)"}));
  EXPECT_EQ(m_Log.Matching("Bubble("), Lines({"Bubble(5)", "Bubble(6)", "Bubble(6)"}));
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
  Sync();
  const Lines heldBack = m_Log.Matching("BubbleHeldBack(dev-1");
  EXPECT_EQ(heldBack, Lines({"BubbleHeldBack(dev-1,5,1)", "BubbleHeldBack(dev-1,6,3)", "BubbleHeldBack(dev-1,255,2)"}));
  const Lines lines = m_Log.Lines();
  EXPECT_LT(std::find(lines.begin(), lines.end(), heldBack.back()),
            std::find(lines.begin(), lines.end(), "Dropped(dev-1,Viewer 127.0.0.1:5000,2,0)"));
}

// Without a further command the loop wakes when the window ends, reports
// what it held back and asks again.
TEST_F(MainLoop, HeldBackRefusalsAreReportedWhenTheWindowEnds) {
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  m_Events.m_KeyboardAllowed = false;
  for (int i = 0; i < 3; ++i) Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &common, 'k');
  EXPECT_TRUE(EventuallyTrue([&] { return m_Log.Has("BubbleHeldBack(dev-1,255,2)"); }));
  Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &common, 'k');
  Sync();
  EXPECT_EQ(m_Log.Matching("Verify"), Lines({"Verify(1,0,0)", "Verify(1,0,0)"}));
}

// The console hears of each change of a viewer's rotation once; unchanged
// repeats, and rotations merged into a command while it waited, are counted.
TEST_F(MainLoop, RotationIsReportedOncePerChange) {
  LoopStart();
  FakeDesktop* desktop = DisplayListed(L"dev-1");
  desktop->m_Rotation = 90;
  for (int i = 0; i < 3; ++i) Submit(SE_MAIN_CMD_SEND_ROTATION, desktop);
  Sync();
  desktop->m_Rotation = 180;
  Submit(SE_MAIN_CMD_SEND_ROTATION, desktop);
  Sync();
  Submit(SE_MAIN_CMD_SEND_ROTATION, desktop, 0, 4);  // four more merged into it
  Sync();
  EXPECT_EQ(m_Log.Matching("Rotation("), Lines({"Rotation(259,0,90)", "Rotation(259,0,180)"}));
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
  Sync();
  EXPECT_EQ(m_Log.Matching("RotationHeldBack"), Lines({"RotationHeldBack(dev-1,7)"}));
}

// Rotations merged into a command are counted whatever becomes of it; a
// display without a rotation has none to hold back.
TEST_F(MainLoop, RotationsMergedAreCountedOnEveryPathAndNoneIsNotARotation) {
  const struct {
    const char* name;
    int32_t rotation;
    const wchar_t* section;
    bool monitorFound;
    bool visible;
    int32_t merged;
    const char* heldBack;  // null: none
  } cases[] = {
      {"no rotation", -1, L"dev-1", true, true, 0, nullptr},
      {"no rotation, more merged", -1, L"dev-1", true, true, 3, "RotationHeldBack(dev-1,3)"},
      {"video-wall section", 90, L"wall", true, true, 2, "RotationHeldBack(dev-1,2)"},
      {"monitor not found", 90, L"dev-1", false, true, 2, "RotationHeldBack(dev-1,2)"},
      {"monitor not visible", 90, L"dev-1", true, false, 2, "RotationHeldBack(dev-1,2)"},
      {"reported", 90, L"dev-1", true, true, 2, "RotationHeldBack(dev-1,2)"},
  };
  LoopStart();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_Log.Clear();
    auto* desktop = new FakeDesktop(m_Log, L"dev-1");
    desktop->m_Rotation = c.rotation;
    m_World.DisplayAdd(desktop, c.section);
    m_World.m_Results["DisplayMonitorInfoGet"] = c.monitorFound;
    m_World.m_MonitorVisible = c.visible;
    Submit(SE_MAIN_CMD_SEND_ROTATION, desktop, 0, c.merged);
    Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
    Sync();
    EXPECT_EQ(m_Log.Matching("RotationHeldBack"), c.heldBack ? Lines({c.heldBack}) : Lines());
  }
}

// The loop wakes when a window of held-back repeats ends; no device is due
// then, so none is looked for.
TEST_F(MainLoop, TheEndOfAHeldBackWindowRunsNoExpiry) {
  LogCapture log;
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  m_Events.m_KeyboardAllowed = false;
  for (int i = 0; i < 2; ++i) Submit(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, &common, 'k');
  ASSERT_TRUE(EventuallyTrue([&] { return m_Log.Has("BubbleHeldBack(dev-1,255,1)"); }));
  Sync();
  EXPECT_TRUE(m_Log.Matching("UnplugExpired").empty());
  EXPECT_FALSE(log.Contains("PLA_NOTIFICATION_TIMEOUT (Disconnect timer)"));
}

TEST_F(MainLoop, SpeakersAreListedDisconnectedAndRemovedAtTheirClose) {
  LoopStart();
  auto* speaker = new FakeSpeaker(m_Log, L"spk");
  Submit(SE_MAIN_CMD_API_INITIALIZE);
  Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER, speaker);
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_SPEAKER, speaker, 2, 0);
  Sync();
  // Told to end without the loop waiting; removed and freed at its close report.
  EXPECT_EQ(m_Log.Lines(), Lines({"PlugMissingDisplayAdapter(7,8,Adapter,1)", "Bubble(7)", "AudioSpeakerInsert(spk)",
                                  "Disconnect(spk,1)", "AudioSpeakerRemove(spk)", "~Speaker(spk)"}));
  // One whose end is not reported by then is disconnected and removed at shutdown.
  m_Log.Clear();
  Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_SPEAKER, new FakeSpeaker(m_Log, L"spk-2"));
  Sync();
  LoopStop();
  EXPECT_EQ(m_Log.Matching("AudioSpeaker"),
            Lines({"AudioSpeakerInsert(spk-2)", "AudioSpeakerDisconnectAll()", "AudioSpeakerRemoveAll()"}));
  // Its connection is waited for before the service goes.
  EXPECT_EQ(m_Log.Matching("Disconnect(spk-2"), Lines({"Disconnect(spk-2,1)", "Disconnect(spk-2,0)"}));
  EXPECT_EQ(m_Log.Matching("~Speaker"), Lines({"~Speaker(spk-2)"}));
}

}  // namespace
