/*
 * Drives SEDeviceApiController through fake driver-kit objects and checks what reaches them, what
 * is returned and what is logged. The order matters: the adapter is plugged first, then monitors
 * by viewer id, then touch and pen for a viewer, while the one keyboard and one mouse belong to no
 * monitor. Input records go into the controller and come out as text calls recorded by the fake
 * sinks, so one string comparison covers device, flags and scaling. Monitors take their modes from
 * a fake desktop, and connector slots are kept in a sandboxed preferences file that tests can fill
 * or read.
 */
#include "SEDeviceApiController.h"

#include <gtest/gtest.h>

#include <map>

#include "FakeCommServices.h"
#include "FakeFrameProcessorDisplay.h"
#include "FakeKorvidApi.h"
#include "LogCapture.h"
#include "MainLoopHarness.h"
#include "PreferencesSandbox.h"
#include "SEDeviceDisplayMonitor.h"
#include "SEDisplayMonitorSection.h"
#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEListCommServicesDisplay.h"

namespace {

// Viewer identifications are GUID texts; the n-th one ends in n.
std::wstring Viewer(int n) {
  // The text is 36 characters plus the terminator, so 40 is enough. Since 1 is added and printed
  // in hex, Viewer(0) ends in 000000000001 and Viewer(9) in 00000000000A.
  wchar_t text[40];
  swprintf(text, 40, L"0511CEC1-0EB4-4ADE-9284-%012X", n + 1);
  return text;
}

// The controller over fake driver-kit objects; the monitors' reports reach
// the harness's main loop, whose parts record them.
class Controller : public MainLoopHarness {
 protected:
  // Clearing after the loop has started means a later m_Log.Has() can only match something the
  // test itself caused.
  Controller() {
    LoopStart();
    m_Log.Clear();
  }
  // Close() has to come before the deletes: the controller was handed bare pointers to these
  // desktops, and its monitors must be gone before the desktops are.
  ~Controller() override {
    m_Controller.Close();
    for (auto& [name, desktop] : m_Desktops) delete desktop;
  }

  bool AdapterPlug() { return m_Controller.DisplayAdapterPlug(1, 2, L"Adapter", 0, false); }

  // Creates the desktop on first request and returns the same one afterwards, so a test can set
  // resolutions on it before MonitorPlug passes it to the controller. The fixture keeps ownership
  // and deletes it in the destructor.
  FakeCommServiceDesktop* Desktop(const std::wstring& id) {
    auto& desktop = m_Desktops[id];
    if (!desktop) desktop = new FakeCommServiceDesktop(id);
    return desktop;
  }

  // The tests below pin the error values: 0 on success, 1 without an adapter, 2 when the modes are
  // refused or the connection fails, 3 when eight monitors are already plugged.
  bool MonitorPlug(const std::wstring& id, int32_t* error) {
    return m_Controller.DisplayMonitorPlug(id, Desktop(id), &m_DisplayList, &m_DeviceEvents, error);
  }

  // Searches the monitors connected to the fake API, not the controller's own list, so it shows
  // what the driver side really holds. The comparison is exact, unlike the controller's lookup,
  // which ignores case. Returns nullptr when nothing matches.
  SEDeviceDisplayMonitor* Monitor(const std::wstring& id) {
    for (auto& [index, monitor] : m_Api.monitors)
      if (monitor->MonitorNameGet() == id) return static_cast<SEDeviceDisplayMonitor*>(monitor);
    return nullptr;
  }

  int32_t ConnectorOf(const std::wstring& id) {
    // Stays -1 if the lookup fails, which is no valid connector, so the caller's comparison fails
    // as well as the expectation here.
    int32_t connector = -1;
    EXPECT_TRUE(m_Controller.DisplayMonitorInfoGet(id, nullptr, nullptr, &connector, nullptr));
    return connector;
  }

  // A plugged, visible monitor with its section listed, and its touch and pen.
  SEDeviceDisplayMonitor* VisibleMonitor(const std::wstring& id) {
    // Needs a plugged adapter, since otherwise Monitor() finds nothing to make visible. Visibility
    // and coordinates are set here because a monitor that was merely plugged refuses touch input,
    // as TouchAndPenDevicesPerMonitor shows.
    int32_t error = 0;
    EXPECT_TRUE(MonitorPlug(id, &error));
    SEDeviceDisplayMonitor* monitor = Monitor(id);
    int adapter = 0;
    void* renderAdapter = &adapter;
    monitor->VisibilitySet(true, &renderAdapter);
    SEDisplayCoordinates coordinates{};
    coordinates.m_RectImage = {0, 0, 1920, 1080};
    monitor->DisplayCoordinatesSet(coordinates);
    EXPECT_TRUE(m_Controller.TouchPlug(id));
    EXPECT_TRUE(m_Controller.PenPlug(id));
    return monitor;
  }

  PreferencesSandbox m_Sandbox;
  FakeKorvidApi m_Api;
  FakeKorvidApi2 m_Api2;
  std::map<std::wstring, FakeFrameProcessorDisplay*> m_Processors;
  // Members are built in declaration order and destroyed in reverse, so both fake APIs and
  // m_Processors must stay above the controller that uses them. The factory hands ownership of
  // each processor to its caller and keeps only a bare pointer, usable no longer than the
  // processor itself lives.
  SEDeviceApiController m_Controller{&m_Api, &m_Api2, [this](const std::wstring& name, SEListCommServicesDesktop*) {
                                       auto processor = std::make_unique<FakeFrameProcessorDisplay>();
                                       m_Processors[name] = processor.get();
                                       return processor;
                                     }};
  // Declared below the controller and therefore destroyed before it, although the controller is
  // given its address. The Close() in the fixture's destructor runs before that happens.
  SEListCommServicesDisplay m_DisplayList;
  std::map<std::wstring, FakeCommServiceDesktop*> m_Desktops;
};

SEDisplayMonitorSectionSettings Section1080() {
  SEDisplayMonitorSectionSettings section;
  section.Width = 1920;
  section.Height = 1080;
  return section;
}

}  // namespace

TEST_F(Controller, AdapterPlug) {
  LogCapture log;
  // One call is already recorded before any adapter is plugged: the second API is initialized when
  // the controller is built, the first only in DisplayAdapterPlug.
  EXPECT_EQ(m_Api2.calls, (std::vector<std::string>{
                              "Initialize(Root\\VID_HALCYONBRICK_PID_TESSAVIEW_VIRTUAL_BUS_0001,tessaview virtual Bus)"}));
  EXPECT_FALSE(m_Controller.IsInitialized());
  int32_t error = 0;
  EXPECT_FALSE(MonitorPlug(Viewer(0), &error));
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(m_Api.monitors.empty());
  EXPECT_FALSE(m_Controller.TouchPlug(Viewer(0)));
  EXPECT_FALSE(m_Controller.KeyboardPlug());
  EXPECT_FALSE(m_Controller.MousePlug());

  // A failed plug undoes its work by deinitializing the second API, and leaves the controller able
  // to succeed on a later try.
  m_Api.initializeResult = false;
  EXPECT_FALSE(AdapterPlug());
  EXPECT_FALSE(m_Controller.IsInitialized());
  EXPECT_TRUE(log.Contains("SEDeviceApiController::DisplayAdapterPlug failed! m_pApiHighLevel->Initialize"));
  EXPECT_EQ(m_Api2.calls.back(), "Deinitialize");
  m_Api.initializeResult = true;
  EXPECT_TRUE(AdapterPlug());
  EXPECT_TRUE(m_Controller.IsInitialized());
}

TEST_F(Controller, EightMonitorsThenTheNinthGetsBubbleThree) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  // Starts at a value no plug reports, so the first 0 proves that success writes it.
  int32_t error = -1;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(MonitorPlug(Viewer(i), &error)) << i;
    EXPECT_EQ(error, 0);
    int32_t serial = 0;
    ASSERT_TRUE(m_Controller.DisplayMonitorInfoGet(Viewer(i), nullptr, &serial, nullptr, nullptr));
    // The serial is the connector index plus 256, so the fourth viewer, on connector 3, has serial
    // 259.
    EXPECT_EQ(serial, i + 256);
  }
  // Two 32-bit values packed into one: 150 in the upper half, 10000 in the lower. The operand must
  // be widened before the shift, because shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ(m_Api.lastTiming, (uint64_t{150} << 32) | 10000);
  EXPECT_EQ(m_Api.lastConnectFlags, 0x10000u);
  // An unchanged call count shows that the ninth monitor is turned away before the driver API is
  // touched.
  const size_t calls = m_Api.calls.size();
  EXPECT_FALSE(MonitorPlug(Viewer(8), &error));
  EXPECT_EQ(error, 3);
  EXPECT_EQ(m_Api.calls.size(), calls);
  EXPECT_TRUE(log.Contains("SEDeviceApiController::DisplayMonitorPlug failed! Reached max monitor count"));
}

TEST_F(Controller, ConnectorIndexesAreRememberedPerViewerAndReused) {
  ASSERT_TRUE(AdapterPlug());
  int32_t error = 0;
  ASSERT_TRUE(MonitorPlug(Viewer(0), &error));
  ASSERT_TRUE(MonitorPlug(Viewer(1), &error));
  EXPECT_EQ(ConnectorOf(Viewer(0)), 0);
  EXPECT_EQ(ConnectorOf(Viewer(1)), 1);
  // Unplugging removes the monitor but not its claim on connector 0. That is why Viewer(2) gets 2
  // below, and Viewer(0) gets 0 back on its return.
  ASSERT_TRUE(m_Controller.DisplayMonitorUnplug(Viewer(0)));
  EXPECT_FALSE(m_Controller.DisplayMonitorInfoGet(Viewer(0), nullptr, nullptr, nullptr, nullptr));
  // A new viewer does not take the slot kept for the first one.
  ASSERT_TRUE(MonitorPlug(Viewer(2), &error));
  EXPECT_EQ(ConnectorOf(Viewer(2)), 2);
  ASSERT_TRUE(MonitorPlug(Viewer(0), &error));
  EXPECT_EQ(ConnectorOf(Viewer(0)), 0);
  EXPECT_NE(m_Sandbox.FileRead().find("<key>Connector2_ClientDeviceID</key>"), std::string::npos);
  // Names match without regard to case.
  std::wstring lower = Viewer(2);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  EXPECT_EQ(ConnectorOf(lower), 2);
  EXPECT_FALSE(m_Controller.DisplayMonitorUnplug(L"unknown"));
}

// All eight slots are taken: slot 3 belongs to Viewer(0), the others to viewers that never
// connect.
TEST_F(Controller, StoredSlotIsUsedAndAFullStoreGivesTheLowestFreeConnector) {
  std::string body = "<key>ConnectorsAdapter0</key><dict>";
  for (int slot = 0; slot < 8; ++slot) {
    const std::wstring name = slot == 3 ? Viewer(0) : L"other-" + std::to_wstring(slot);
    body += "<key>Connector" + std::to_string(slot) + "_ClientDeviceID</key><string>" +
            std::string(name.begin(), name.end()) + "</string>";
  }
  m_Sandbox.FileWrite(body + "</dict>\n");
  ASSERT_TRUE(AdapterPlug());
  int32_t error = 0;
  ASSERT_TRUE(MonitorPlug(Viewer(0), &error));
  int32_t serial = 0;
  ASSERT_TRUE(m_Controller.DisplayMonitorInfoGet(Viewer(0), nullptr, &serial, nullptr, nullptr));
  // Stored slot 3 gives 3 + 256 = 259, even though connectors 0 to 2 are free.
  EXPECT_EQ(serial, 259);
  // With no empty slot left, a new viewer takes the lowest connector not in use and overwrites its
  // stored owner. Viewer(1) replaces other-0, Viewer(2) replaces other-1, and other-2 stays in the
  // file.
  ASSERT_TRUE(MonitorPlug(Viewer(1), &error));
  EXPECT_EQ(ConnectorOf(Viewer(1)), 0);
  ASSERT_TRUE(MonitorPlug(Viewer(2), &error));
  EXPECT_EQ(ConnectorOf(Viewer(2)), 1);
  EXPECT_NE(m_Sandbox.FileRead().find("other-2"), std::string::npos);
  EXPECT_EQ(m_Sandbox.FileRead().find("other-0"), std::string::npos);
}

TEST_F(Controller, FailedPlugLeavesNoMonitor) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  // The modes are fine here, so the plug gets as far as the driver connection and fails there,
  // after the monitor object was made.
  m_Api.connectResult = false;
  int32_t error = 0;
  EXPECT_FALSE(MonitorPlug(Viewer(0), &error));
  EXPECT_EQ(error, 2);
  EXPECT_TRUE(m_Api.monitors.empty());
  EXPECT_FALSE(m_Controller.DisplayMonitorInfoGet(Viewer(0), nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.Contains("SEListDisplayMonitors::Insert failed! this->Insert"));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::DisplayMonitorPlug failed! m_ListDeviceDisplayMonitors.Insert"));
  // The goodbye travels through the main loop, so the log may only be read once the loop has
  // caught up.
  Sync();
  // The half-made monitor said goodbye: its touch and pen are to go.
  EXPECT_TRUE(m_Log.Has("TouchUnplug(" + Narrow(Viewer(0)) + ")"));
}

TEST_F(Controller, ResolutionsAreCheckedAndAtMostFiveUsed) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  // Seven modes are offered and the first five kept in order, so Modes[4] is 640 x 480 and the two
  // smallest are dropped without failing the plug.
  Desktop(Viewer(0))->resolutions = {{1920, 1080}, {1280, 720}, {1024, 768}, {800, 600},
                                     {640, 480},   {320, 240},  {64, 64}};
  int32_t error = 0;
  ASSERT_TRUE(MonitorPlug(Viewer(0), &error));
  void* info = nullptr;
  uint32_t size = 0;
  // Recognisable values put in beforehand: finding them unchanged after the call proves that the
  // descriptor outputs are left alone.
  void* descriptor = &size;
  uint32_t descriptorSize = 77;
  ASSERT_TRUE(Monitor(Viewer(0))->GetMonitorDescription(&info, &size, &descriptor, &descriptorSize));
  EXPECT_EQ(size, 120u);
  EXPECT_EQ(descriptor, &size);
  EXPECT_EQ(descriptorSize, 77u);
  const auto* description = static_cast<const MonitorDescriptionInfo*>(info);
  EXPECT_EQ(description->CountModes, 5u);
  EXPECT_EQ(description->Modes[4].CountPixelsWidth, 640u);
  EXPECT_EQ(description->Modes[0].CountFramesPerSec, 60u);

  struct Case {
    std::vector<std::pair<int32_t, int32_t>> resolutions;
    int32_t framesPerSecond;
  };
  // In turn: no modes at all, a width of 63, a height of 8193, a rate of 0, and a negative width
  // beside a valid mode. The last shows that one bad mode refuses the whole list.
  const Case refused[] = {
      {{}, 60}, {{{63, 480}}, 60}, {{{1920, 8193}}, 60}, {{{1920, 1080}}, 0}, {{{1920, 1080}, {-1920, 1080}}, 60}};
  int n = 1;
  for (const Case& c : refused) {
    FakeCommServiceDesktop* desktop = Desktop(Viewer(n));
    desktop->resolutions = c.resolutions;
    desktop->framesPerSecond = c.framesPerSecond;
    EXPECT_FALSE(MonitorPlug(Viewer(n), &error)) << n;
    EXPECT_EQ(error, 2) << n;
    ++n;
  }
  // A video-wall section has no stored mode in this system: nothing usable.
  EXPECT_FALSE(m_Controller.DisplayMonitorPlug(L"wall-1", Desktop(Viewer(0)), &m_DisplayList, &m_DeviceEvents, &error));
  EXPECT_EQ(error, 2);
  EXPECT_EQ(m_Api.monitors.size(), 1u);
  // Six lines: the five refused cases and the video-wall section.
  EXPECT_EQ(log.Lines("SEDeviceApiController::DisplayMonitorResolutionsGet_ failed! resolutions invalid").size(), 6u);
}

// Each viewer holds a few whole frames of its monitor: a frame is at most
// 32 MiB, so 3840 x 2160 and 4096 x 2048 are made, larger ones refused.
TEST_F(Controller, AMonitorsFrameIsAtMostTheViewersFrameLimit) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  // At four bytes a pixel, 4096 x 2048 is exactly 33554432 bytes, or 32 MiB, so the limit itself
  // is allowed. 3840 x 2160 needs 33177600, while 4098 x 2048 needs 33570816 and is just over.
  const std::pair<int32_t, int32_t> made[] = {{3840, 2160}, {4096, 2048}};
  const std::pair<int32_t, int32_t> refused[] = {{5120, 2880}, {4098, 2048}, {8192, 8192}};
  int n = 0;
  int32_t error = 0;
  for (const auto& resolution : made) {
    Desktop(Viewer(n))->resolutions = {resolution};
    EXPECT_TRUE(MonitorPlug(Viewer(n), &error)) << resolution.first;
    ++n;
  }
  for (const auto& resolution : refused) {
    Desktop(Viewer(n))->resolutions = {resolution};
    EXPECT_FALSE(MonitorPlug(Viewer(n), &error)) << resolution.first;
    EXPECT_EQ(error, 2) << resolution.first;
    ++n;
  }
  EXPECT_EQ(m_Api.monitors.size(), 2u);
  EXPECT_EQ(log.Lines("SEDeviceApiController::DisplayMonitorResolutionsGet_ failed! resolutions invalid").size(), 3u);
}

TEST_F(Controller, CoordinatesGoToTheMonitorWithThatSerial) {
  ASSERT_TRUE(AdapterPlug());
  int32_t error = 0;
  ASSERT_TRUE(MonitorPlug(Viewer(0), &error));
  ASSERT_TRUE(MonitorPlug(Viewer(1), &error));
  SEDisplayCoordinates coordinates{};
  coordinates.m_Rotation = 90;
  // Serial 257 is connector 1, so Viewer(1) turns. Serial 999 matches no monitor, and its default
  // coordinates must not overwrite either one.
  m_Controller.DisplayCoordinatesSet(257, 0, coordinates);
  m_Controller.DisplayCoordinatesSet(999, 0, SEDisplayCoordinates{});
  EXPECT_EQ(Monitor(Viewer(1))->DisplayCoordinatesGet().m_Rotation, 90);
  EXPECT_EQ(Monitor(Viewer(0))->DisplayCoordinatesGet().m_Rotation, 0);
}

TEST_F(Controller, TouchAndPenDevicesPerMonitor) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  int32_t error = 0;
  ASSERT_TRUE(MonitorPlug(Viewer(0), &error));
  EXPECT_TRUE(m_Controller.TouchPlug(Viewer(0)));
  // Plugging touch twice succeeds both times but leaves one device, as the count below shows. The
  // mouse differs: its second plug returns false.
  EXPECT_TRUE(m_Controller.TouchPlug(Viewer(0)));
  EXPECT_TRUE(m_Controller.PenPlug(Viewer(0)));
  EXPECT_EQ(m_Api2.CountOf(DEVICETYPE_TOUCH), 1u);
  EXPECT_EQ(m_Api2.CountOf(DEVICETYPE_PEN), 1u);
  // This lookup failure is logged although each plug above returned true, so the line alone does
  // not mean that a plug failed.
  EXPECT_TRUE(log.Contains("SEDeviceApiController::TouchFind_ failed! " + Narrow(Viewer(0))));
  EXPECT_FALSE(m_Controller.TouchPlug(L"not-a-guid"));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::TouchFind_ failed! SEUtilStringToGuid"));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::TouchPlug failed! SEUtilStringToGuid"));

  // Not yet visible: no input.
  SEInputDataTouch touch;
  // One contact in a client area of 960 x 540. The devices are plugged, but VisibilitySet was
  // never called on the monitor.
  touch.Initialize(1, 5, 960, 540);
  touch.Insert(480, 270, 0x10002);
  EXPECT_FALSE(m_Controller.TouchInputSend(&touch, Viewer(0), false, nullptr));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::TouchInputSend failed! Display monitor is not attached"));

  m_Controller.TouchUnplug(Viewer(0));
  m_Controller.PenUnplug(Viewer(0));
  EXPECT_EQ(m_Api2.hid.size(), 0u);
}

TEST_F(Controller, TouchAndPenInputReachTheSinks) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  VisibleMonitor(Viewer(0));
  // Drops whatever setting up the monitor and its devices recorded, so the count below covers this
  // one send.
  m_Api2.inputSink.calls.clear();
  SEInputDataTouch touch;
  touch.Initialize(1, 5, 960, 540);
  touch.Insert(480, 270, 0x10002);
  const SEDisplayMonitorSectionSettings section = Section1080();
  EXPECT_TRUE(m_Controller.TouchInputSend(&touch, Viewer(0), false, &section));
  ASSERT_EQ(m_Api2.inputSink.calls.size(), 2u);
  EXPECT_EQ(m_Api2.inputSink.calls[1], "Touch(5,1,5,1920x1080)");
  // The contact stays near 480, its value in the 960-wide client area, and does not become the 960
  // it would be in the section's 1920 pixels. The tolerance of 1 allows for rounding.
  const int16_t x = m_Api2.inputSink.lastContacts[0].X;
  EXPECT_NEAR(x, 480, 1);

  SEInputDataPen pen;
  pen.m_ClientWidth = 960;
  pen.m_ClientHeight = 540;
  pen.m_X = 0.5f;
  pen.m_InContact = 1;
  pen.m_InRange = 7;
  EXPECT_TRUE(m_Controller.PenInputSend(&pen, Viewer(0), &section));
  EXPECT_EQ(m_Api2.inputSink.calls.back(), "Pen(5,1001,1920x1080,0.5,0,0)");

  // Records that cannot be mapped are dropped.
  for (const auto& [count, width] : {std::pair{0, 960}, std::pair{9, 960}, std::pair{1, 0}}) {
    // In turn: no contacts, nine contacts, and a client width of 0, which leaves nothing to scale
    // by.
    SEInputDataTouch bad;
    bad.Initialize(count, 0, width, 540);
    bad.Insert(1, 1, 0x10002);
    EXPECT_FALSE(m_Controller.TouchInputSend(&bad, Viewer(0), false, &section));
  }
  EXPECT_EQ(log.Lines("SEDeviceApiController::TouchInputSend failed! Invalid touch data").size(), 3u);
  EXPECT_FALSE(m_Controller.PenInputSend(&pen, Viewer(1), &section));
  EXPECT_TRUE(
      log.Contains("SEDeviceApiController::PenInputSend failed! m_ListDeviceDisplayMonitors.DisplayMonitorFind"));
}

TEST_F(Controller, MouseEmulationOfTouch) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  VisibleMonitor(Viewer(0));
  const SEDisplayMonitorSectionSettings section = Section1080();
  // The cast carries a negative x through the unsigned parameter: -5 goes in as 4294967291 and
  // reaches the sink as -5 again.
  auto touchAt = [](int32_t x, uint32_t flags) {
    auto data = std::make_unique<SEInputDataTouch>();
    data->Initialize(1, 9, 960, 540);
    data->Insert(static_cast<uint32_t>(x), 100, flags);
    return data;
  };
  // No mouse: only traced, still a success.
  EXPECT_TRUE(m_Controller.TouchInputSend(touchAt(10, 1).get(), Viewer(0), true, &section));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::MouseTouchEmulate_ failed! nullptr == m_pDeviceMouse"));

  ASSERT_TRUE(m_Controller.MousePlug());
  EXPECT_FALSE(m_Controller.MousePlug());
  EXPECT_TRUE(log.Contains("SEDeviceApiController::MousePlug failed! Already plugged..."));
  EXPECT_TRUE(m_Controller.TouchInputSend(touchAt(10, 0x30001).get(), Viewer(0), true, &section));
  // One past the client width of 960. The point is logged and dropped, yet the send still returns
  // true, so the return value does not tell whether the mouse moved.
  EXPECT_TRUE(m_Controller.TouchInputSend(touchAt(961, 1).get(), Viewer(0), true, &section));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::MouseTouchEmulate_ failed! Absolute mouse Input Out of Bounds"));
  // A negative x is fine here because this flag value takes the relative path, where x is a
  // distance and not a position.
  EXPECT_TRUE(m_Controller.TouchInputSend(touchAt(-5, 0x30002).get(), Viewer(0), true, &section));
  // The geometry comes once, ahead of the first position. Neither the touch sent before the mouse
  // was plugged nor the one at 961 left an entry.
  EXPECT_EQ(m_Api2.mouseSink.calls, (std::vector<std::string>{"Geometry(1920x1080,0,960x540)", "Absolute(10,100,1,9)",
                                                              "Relative(-5,100,2,9)"}));
  SEInputDataMouse mouse;
  mouse.m_Dx = 3;
  mouse.m_Flags = 0x10001;
  EXPECT_TRUE(m_Controller.MouseInputSend(&mouse));
  EXPECT_EQ(m_Api2.mouseSink.calls.back(), "Mouse(3,0,1,0,0)");
  EXPECT_TRUE(m_Controller.MouseUnplug());
  EXPECT_FALSE(m_Controller.MouseIsPlugged());
  EXPECT_FALSE(m_Controller.MouseInputSend(&mouse));
}

TEST_F(Controller, KeyboardInput) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  EXPECT_FALSE(m_Controller.KeyboardInputSend(65, 30, 0, 1));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::KeyboardInputSend failed! Missing device"));
  ASSERT_TRUE(m_Controller.KeyboardPlug());
  EXPECT_TRUE(m_Controller.KeyboardIsPlugged());
  m_Api2.inputSink.calls.clear();
  // A last argument of 3 turns one call into two key events, with flags 0 and then 2, and the
  // 0x8000 appears in neither. With 1 there is a single event that carries the caller's flags,
  // 0x8000 being the 32768 in the expected text.
  EXPECT_TRUE(m_Controller.KeyboardInputSend(65, 30, 0x8000, 3));
  EXPECT_TRUE(m_Controller.KeyboardInputSend(65, 30, 0x8000, 1));
  EXPECT_FALSE(m_Controller.KeyboardInputSend(65, 0, 0, 1));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::KeyboardInputSend failed! 0 ScanCode"));
  EXPECT_EQ(m_Api2.inputSink.calls,
            (std::vector<std::string>{"Key(0,65,30,0)", "Key(0,65,30,2)", "Key(0,65,30,32768)"}));
  EXPECT_TRUE(m_Controller.KeyboardUnplug());
  EXPECT_FALSE(m_Controller.KeyboardIsPlugged());
  EXPECT_FALSE(m_Controller.KeyboardUnplug());
}

TEST_F(Controller, NotStartedDevicesGetNoInput) {
  LogCapture log;
  ASSERT_TRUE(AdapterPlug());
  // Plugging still succeeds when the layer does not start the device, so being plugged is not
  // enough: each send checks the started state too.
  m_Api2.start = false;
  ASSERT_TRUE(m_Controller.KeyboardPlug());
  EXPECT_FALSE(m_Controller.KeyboardInputSend(65, 30, 0, 1));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::KeyboardInputSend failed! !PNPSTATE_STARTED"));
  ASSERT_TRUE(m_Controller.MousePlug());
  SEInputDataMouse mouse;
  EXPECT_FALSE(m_Controller.MouseInputSend(&mouse));
  EXPECT_TRUE(log.Contains("SEDeviceApiController::MouseInputSend failed! !PNPSTATE_STARTED"));
}

TEST_F(Controller, CloseUnplugsEverything) {
  LogCapture log;
  // Closing with nothing plugged still runs the whole sequence, deinitializing before
  // disconnecting all monitors, and only logs the missing devices. The plugs that follow show that
  // a closed controller can be used again.
  m_Controller.Close();
  EXPECT_TRUE(log.Contains("SEDeviceApiController::Unplug_ failed! nullptr == pDevice"));
  EXPECT_EQ(m_Api.calls, (std::vector<std::string>{"Deinitialize", "DisconnectAll(0)"}));

  ASSERT_TRUE(AdapterPlug());
  VisibleMonitor(Viewer(0));
  ASSERT_TRUE(m_Controller.KeyboardPlug());
  ASSERT_TRUE(m_Controller.MousePlug());
  m_Controller.Close();
  EXPECT_FALSE(m_Controller.IsInitialized());
  EXPECT_TRUE(m_Api.monitors.empty());
  EXPECT_TRUE(m_Api2.hid.empty());
  EXPECT_EQ(m_Api2.mouse, nullptr);

  // A device the layer will not let go stays with the layer; Close does not spin on it.
  ASSERT_TRUE(AdapterPlug());
  ASSERT_TRUE(m_Controller.KeyboardPlug());
  // Reaching the line after Close() is itself the proof that it gives up on a device that cannot
  // be unplugged.
  m_Api2.unplugResult = false;
  m_Controller.Close();
  EXPECT_TRUE(log.Contains("SEDeviceApiController::Unplug_ failed! m_pApiHighLevel2->DeviceHidUnplug {00000000-0000-"));
  // Set back because the fixture's destructor calls Close() once more.
  m_Api2.unplugResult = true;
}
