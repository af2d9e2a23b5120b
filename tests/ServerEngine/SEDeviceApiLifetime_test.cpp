/*
 * Checks how long virtual monitors, the keyboard and the mouse stay plugged after the displays
 * that used them have left. The fixture plays the main loop: a display connects by plugging
 * adapter, monitor and input, in that order, and then enters the display list. It leaves by being
 * taken off the list before the expiries are started, because starting them asks the list who is
 * still there. Time is a counter the tests move by hand between starting an expiry, asking for the
 * nearest one and unplugging what has run out. A recording controller turns plugs and unplugs into
 * text lines, which the tests compare in order.
 */
#include "SEDeviceApiLifetime.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "FakeCommServices.h"
#include "LogCapture.h"
#include "SEDeviceApiLifetimeBinding.h"
#include "SEListCommServicesDisplay.h"
#include "SEUtil.h"

namespace {

// Milliseconds in 32 bits, so the counter wraps like the clock it replaces. It is shared by the
// whole process, which is why SetUp puts it back to a known value.
uint32_t g_Now = 0;
uint32_t NowGet() { return g_Now; }

std::string Utf8(const std::wstring& text) { return SEUtilWideToUtf8(text.c_str()); }

// Records every call as a line and plays the plugged state of the devices.
class FakeController : public ISEDeviceLifetimeController {
 public:
  bool IsInitialized() override { return initialized; }
  bool DisplayAdapterPlug(uint64_t value1, uint64_t value2, const std::wstring& adapterName, uint64_t value3,
                          bool fullHardwareId) override {
    calls.push_back("AdapterPlug " + std::to_string(value1) + " " + std::to_string(value2) + " " + Utf8(adapterName) +
                    " " + std::to_string(value3) + " " + std::to_string(fullHardwareId));
    // The result decides whether the next PlugMissingDisplayAdapter plugs again: a failure leaves
    // the controller uninitialized, a success makes later calls skip the plug.
    initialized = adapterPlugResult;
    return adapterPlugResult;
  }
  bool DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t*, int32_t*, int32_t*, bool*) override {
    // Only the return value carries an answer. The output pointers stay unwritten, and the lookup
    // leaves no line in calls, so expected call lists hold plugs and unplugs alone.
    return monitors.count(monitorName) != 0;
  }
  bool DisplayMonitorPlug(const std::wstring& monitorName, ItsviewServerCommServiceDesktop*,
                          SEListCommServicesDesktop*, SEDeviceEvents*, int32_t* error) override {
    calls.push_back("MonitorPlug " + Utf8(monitorName));
    // A nonzero code still leaves its line in calls but adds no monitor. On success the error is
    // not touched, so a zero seen by the tests was written by the lifetime object.
    if (monitorPlugError != 0) {
      *error = monitorPlugError;
      return false;
    }
    monitors.insert(monitorName);
    return true;
  }
  bool DisplayMonitorUnplug(const std::wstring& monitorName) override {
    calls.push_back("MonitorUnplug " + Utf8(monitorName));
    // Erasing a name that was not plugged gives 0 and so returns false, which is how the tests get
    // a failed unplug.
    return monitors.erase(monitorName) != 0;
  }
  bool KeyboardPlug() override {
    calls.push_back("KeyboardPlug");
    // The plugged state follows the result, so a plug told to fail also leaves the keyboard out.
    keyboard = keyboardPlugResult;
    return keyboardPlugResult;
  }
  bool KeyboardIsPlugged() override { return keyboard; }
  bool KeyboardUnplug() override {
    calls.push_back("KeyboardUnplug");
    // The old state is the result: a second unplug in a row reports false.
    const bool was = keyboard;
    keyboard = false;
    return was;
  }
  bool MousePlug() override {
    calls.push_back("MousePlug");
    mouse = mousePlugResult;
    return mousePlugResult;
  }
  bool MouseIsPlugged() override { return mouse; }
  bool MouseUnplug() override {
    calls.push_back("MouseUnplug");
    const bool was = mouse;
    mouse = false;
    return was;
  }

  bool initialized = false;
  bool adapterPlugResult = true;
  int32_t monitorPlugError = 0;
  bool keyboardPlugResult = true;
  bool mousePlugResult = true;
  bool keyboard = false;
  bool mouse = false;
  std::set<std::wstring> monitors;
  std::vector<std::string> calls;
};

// Plays the display list with a bare collection of names. Lookups here compare the exact spelling,
// unlike the list used in the binding test below, where "Phone" matches "phone".
class FakeDisplays : public ISEDeviceLifetimeDisplays {
 public:
  uint32_t CountItemsGet() override { return static_cast<uint32_t>(shown.size()); }
  bool DisplayMonitorShown(const std::wstring& monitorName) override { return shown.count(monitorName) != 0; }
  // A multiset because two viewers may show the same monitor; a set would forget the second one.
  std::multiset<std::wstring> shown;  // monitor name of each listed display
};

class DeviceLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start value also shows up as TimeExpiryStarted in the dump test.
    g_Now = 1000;
    SEUtilDebugLevelSet(1, 0, nullptr);
  }
  void TearDown() override { SEUtilDebugLevelSet(0, 0, nullptr); }

  // A display of this name identified: adapter, monitor and input as the main loop plugs them.
  void Connect(const std::wstring& name) {
    // Starts at -1 because the fake controller writes no error on success: the zero checked below
    // must come from PlugMissingDisplayMonitor itself.
    int32_t error = -1;
    ASSERT_TRUE(m_Lifetime.PlugMissingDisplayAdapter(m_Controller, 0, 0, L"Adapter", false));
    ASSERT_TRUE(m_Lifetime.PlugMissingDisplayMonitor(m_Controller, name, nullptr, nullptr, nullptr, &error));
    ASSERT_EQ(0, error);
    ASSERT_TRUE(m_Lifetime.PlugMissingInput(m_Controller, &error));
    // Adds an entry even when the name is already listed, so connecting twice under one name
    // counts as two viewers.
    m_Displays.shown.insert(name);
  }
  // The display left: removed from the list, then the two leave steps.
  void Disconnect(const std::wstring& name, uint32_t lifetime = 0) {
    // Erasing by iterator removes a single entry; erasing by name would drop all viewers of that
    // monitor at once. The name must be listed, as an end iterator may not be erased.
    m_Displays.shown.erase(m_Displays.shown.find(name));
    // Must follow the removal: a display that is still listed would hold back both its monitor's
    // expiry and that of the input devices.
    m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, name, lifetime);
    m_Lifetime.ExpiryStartInput(m_Displays, lifetime);
  }
  std::optional<uint32_t> Next() const {
    // A recognizable filler, so that a call which returns true without writing a time shows up as
    // an odd number. The optional keeps "nothing pending" (nullopt) apart from "due now" (0).
    uint32_t ms = 0xDEADBEEF;
    if (!m_Lifetime.ExpiryNextGet(&ms)) return std::nullopt;
    return ms;
  }

  FakeController m_Controller;
  FakeDisplays m_Displays;
  SEDeviceApiLifetime m_Lifetime{NowGet};
};

// The second display adds one line only, its own monitor, since adapter, keyboard and mouse are
// found in place. Flags print as 0 or 1, hence the last 0 of the adapter line.
TEST_F(DeviceLifetimeTest, FirstDisplayPlugsEverythingOnce) {
  Connect(L"viewer-a");
  Connect(L"viewer-b");
  EXPECT_EQ((std::vector<std::string>{"AdapterPlug 0 0 Adapter 0 0", "MonitorPlug viewer-a", "KeyboardPlug",
                                      "MousePlug", "MonitorPlug viewer-b"}),
            m_Controller.calls);
  EXPECT_FALSE(Next());
}

// Unplugging goes by sorted key, not by who left first: Zulu leaves before Alpha but is unplugged
// last. The shared devices sort between them as HidKeyboardShared and MouseShared, the names the
// dump test shows.
TEST_F(DeviceLifetimeTest, LastDisplayLeavingExpiresEverythingInKeyOrder) {
  Connect(L"Alpha");
  Connect(L"Zulu");
  Disconnect(L"Zulu");
  Disconnect(L"Alpha");
  // A lifetime of 0 is still recorded as an expiry, one that is due at once. Nothing is unplugged
  // until UnplugExpired runs.
  EXPECT_EQ(0u, Next());
  m_Controller.calls.clear();
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_EQ((std::vector<std::string>{"MonitorUnplug Alpha", "KeyboardUnplug", "MouseUnplug", "MonitorUnplug Zulu"}),
            m_Controller.calls);
  EXPECT_FALSE(Next());
  EXPECT_TRUE(m_Controller.monitors.empty());
  EXPECT_FALSE(m_Controller.keyboard);
  EXPECT_FALSE(m_Controller.mouse);
}

// The input devices belong to all displays together. With viewer-b still listed, ExpiryStartInput
// starts nothing and only the monitor goes.
TEST_F(DeviceLifetimeTest, OneOfTwoDisplaysLeaving) {
  Connect(L"viewer-a");
  Connect(L"viewer-b");
  Disconnect(L"viewer-a");
  m_Controller.calls.clear();
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_EQ(std::vector<std::string>{"MonitorUnplug viewer-a"}, m_Controller.calls);
  EXPECT_TRUE(m_Controller.keyboard);
  EXPECT_TRUE(m_Controller.mouse);
  EXPECT_FALSE(Next());
}

// Removing one of two entries leaves "wall" listed once, which is enough to hold back the
// monitor's expiry and the input's.
TEST_F(DeviceLifetimeTest, MonitorStillShownByAnotherViewerGetsNoExpiry) {
  Connect(L"wall");
  Connect(L"wall");
  Disconnect(L"wall");
  EXPECT_FALSE(Next());
}

TEST_F(DeviceLifetimeTest, ReconnectBeforeExpiryCancelsTheUnplug) {
  Connect(L"viewer");
  Disconnect(L"viewer", 5000);
  g_Now += 1000;
  // 5000 ms of lifetime less the 1000 that have passed. The UnplugExpired that follows comes too
  // early and must leave the expiries as they are.
  EXPECT_EQ(4000u, Next());
  m_Lifetime.UnplugExpired(m_Controller);
  m_Controller.calls.clear();

  // Finding the devices still plugged must also drop their pending expiries, not just skip the
  // plug.
  Connect(L"viewer");
  EXPECT_TRUE(m_Controller.calls.empty());  // monitor, keyboard and mouse were still in place
  EXPECT_FALSE(Next());
  // Moves well past the first deadline of 5000 ms, so an expiry left behind by the reconnect would
  // now unplug a device in use.
  g_Now += 10000;
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_TRUE(m_Controller.calls.empty());
}

// A second start for the same monitor does not extend its time. Started at 1000 with 100 ms, it
// has 40 left at 1060, where a restart would give 100. At 1110 it is 10 ms overdue, and the answer
// is held at 0 instead of wrapping to a huge unsigned number.
TEST_F(DeviceLifetimeTest, MonitorExpiryKeepsItsFirstStart) {
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"viewer", 100);
  g_Now += 60;
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"viewer", 100);
  EXPECT_EQ(40u, Next());
  g_Now += 50;
  EXPECT_EQ(0u, Next());
}

// The opposite rule to the monitor's: the second start at 1060 counts from there and gives the
// full 100 ms, where keeping the first would leave 40.
TEST_F(DeviceLifetimeTest, InputExpiryStartsAgain) {
  m_Lifetime.ExpiryStartInput(m_Displays, 100);
  g_Now += 60;
  m_Lifetime.ExpiryStartInput(m_Displays, 100);
  EXPECT_EQ(100u, Next());
}

// After 100 ms the shorter lifetime has 200 left and decides the answer. After 350 ms it is 50
// overdue and unplugged, while the longer one keeps its 900 - 350 = 550.
TEST_F(DeviceLifetimeTest, NearestExpiryWins) {
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"long", 900);
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"short", 300);
  g_Now += 100;
  EXPECT_EQ(200u, Next());
  g_Now += 250;
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_EQ(std::vector<std::string>{"MonitorUnplug short"}, m_Controller.calls);
  EXPECT_EQ(550u, Next());
}

// Remaining time has to come from the unsigned difference between now and the start, which stays
// right across the wrap. From 0xFFFFFF00 to 0x50 is 0x150, leaving 0x200 - 0x150 = 0xB0. At 0x100
// exactly 0x200 has passed, and that already counts as expired.
TEST_F(DeviceLifetimeTest, ClockWrap) {
  g_Now = 0xFFFFFF00u;
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"viewer", 0x200);
  g_Now = 0x50;  // 0x150 ms later, across the wrap
  EXPECT_EQ(0xB0u, Next());
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_TRUE(m_Controller.calls.empty());
  g_Now = 0x100;
  EXPECT_EQ(0u, Next());
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_EQ(std::vector<std::string>{"MonitorUnplug viewer"}, m_Controller.calls);
}

// Time that ran before the restart is not counted: the monitor gets its whole 100 ms back, where
// 10 would have been left.
TEST_F(DeviceLifetimeTest, RestartAllAfterSleep) {
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"viewer", 100);
  m_Lifetime.ExpiryStartInput(m_Displays, 300);
  g_Now += 90;
  m_Lifetime.ExpiryRestartAll();
  EXPECT_EQ(100u, Next());
}

TEST_F(DeviceLifetimeTest, FailingMousePlugKeepsKeyboardAndClearsExpiries) {
  m_Controller.initialized = true;
  // A pending expiry, to show below that PlugMissingInput drops it even when it returns false.
  m_Lifetime.ExpiryStartInput(m_Displays, 1000);
  m_Controller.mousePlugResult = false;
  LogCapture capture;
  int32_t error = 0;
  EXPECT_FALSE(m_Lifetime.PlugMissingInput(m_Controller, &error));
  EXPECT_EQ(4, error);
  // The keyboard is plugged before the mouse and is not rolled back when the mouse fails.
  EXPECT_TRUE(m_Controller.keyboard);
  EXPECT_FALSE(m_Controller.mouse);
  EXPECT_FALSE(Next());
  EXPECT_TRUE(capture.Contains("SEDeviceApiLifetime::PlugMissingInput failed! DeviceApiController.MousePlug"));
  EXPECT_FALSE(capture.Contains("KeyboardPlug"));
}

TEST_F(DeviceLifetimeTest, FailedAdapterPlugIsTriedAgain) {
  m_Controller.adapterPlugResult = false;
  LogCapture capture;
  EXPECT_FALSE(m_Lifetime.PlugMissingDisplayAdapter(m_Controller, 7, 9, L"Adapter", true));
  EXPECT_TRUE(capture.Contains(
      "SEDeviceApiLifetime::PlugMissingDisplayAdapter failed! DeviceApiController.DisplayAdapterPlug"));
  m_Controller.adapterPlugResult = true;
  EXPECT_TRUE(m_Lifetime.PlugMissingDisplayAdapter(m_Controller, 7, 9, L"Adapter", true));
  EXPECT_TRUE(m_Lifetime.PlugMissingDisplayAdapter(m_Controller, 7, 9, L"Adapter", true));
  // Three calls but two plugs: the failed one and the retry. The third call finds the controller
  // initialized.
  EXPECT_EQ(std::vector<std::string>(2, "AdapterPlug 7 9 Adapter 0 1"), m_Controller.calls);
}

TEST_F(DeviceLifetimeTest, FailedMonitorPlugReportsTheCode) {
  m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, L"viewer", 1000);
  m_Controller.monitorPlugError = 3;
  LogCapture capture;
  int32_t error = 0;
  EXPECT_FALSE(m_Lifetime.PlugMissingDisplayMonitor(m_Controller, L"viewer", nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(3, error);
  EXPECT_TRUE(capture.Contains(
      "SEDeviceApiLifetime::PlugMissingDisplayMonitor failed! DeviceApiController.DisplayMonitorPlug viewer"));
  // The expiry is dropped although the plug failed, so no later pass tries to unplug a monitor
  // that was not plugged.
  EXPECT_FALSE(Next());
}

// A monitor expiry that finds no monitor is logged and dropped, whatever its
// name: it never reaches the shared devices.
TEST_F(DeviceLifetimeTest, ExpiredNamesThatAreNoDevice) {
  m_Controller.keyboard = m_Controller.mouse = true;
  for (const wchar_t* name : {L"Ghost", L"hidkeyboardshared", L"MOUSESHARED"})
    m_Lifetime.ExpiryStartDisplayMonitor(m_Displays, name, 0);
  LogCapture capture;
  m_Lifetime.UnplugExpired(m_Controller);
  // Capitals sort before small letters, so "hidkeyboardshared" comes last here. The failed unplugs
  // are not repeated: one log line per name and nothing pending afterwards.
  EXPECT_EQ((std::vector<std::string>{"MonitorUnplug Ghost", "MonitorUnplug MOUSESHARED",
                                      "MonitorUnplug hidkeyboardshared"}),
            m_Controller.calls);
  for (const char* name : {"Ghost", "MOUSESHARED", "hidkeyboardshared"})
    EXPECT_EQ(1u, capture.Lines(std::string("SEDeviceApiLifetime::UnplugExpired ") + name + " failed!").size());
  EXPECT_TRUE(m_Controller.keyboard);
  EXPECT_TRUE(m_Controller.mouse);
  EXPECT_FALSE(Next());
}

// A viewer may take the name of a shared device or of the adapter; its
// monitor's expiry and the devices' expiries stay apart all the same.
class DeviceLifetimeNamedLikeADevice : public DeviceLifetimeTest,
                                       public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(DeviceLifetimeNamedLikeADevice, AnotherViewerIdentifyingInTheSamePassKeepsTheExpiry) {
  const std::wstring name = GetParam();
  Connect(name);
  Disconnect(name);
  // Identifying cancels the pending input expiries. Were the monitor's expiry kept under the same
  // key as a device of that name, it would be cancelled too and the monitor would stay plugged for
  // good.
  Connect(L"late");
  m_Controller.calls.clear();
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_EQ(std::vector<std::string>{"MonitorUnplug " + Utf8(name)}, m_Controller.calls);
  EXPECT_EQ(std::set<std::wstring>{L"late"}, m_Controller.monitors);
  EXPECT_TRUE(m_Controller.keyboard);
  EXPECT_TRUE(m_Controller.mouse);
  EXPECT_FALSE(Next());
}

// The monitor's expiry is started first and the input's second. With a common key one would
// replace the other, and a device would stay behind.
TEST_P(DeviceLifetimeNamedLikeADevice, LastToLeaveUnplugsItsMonitorAndBothSharedDevices) {
  const std::wstring name = GetParam();
  Connect(name);
  Disconnect(name);
  m_Lifetime.UnplugExpired(m_Controller);
  EXPECT_TRUE(m_Controller.monitors.empty());
  EXPECT_FALSE(m_Controller.keyboard);
  EXPECT_FALSE(m_Controller.mouse);
  EXPECT_FALSE(Next());
}

// The first two are the keys of the shared input devices; the third is the adapter name that
// Connect passes.
INSTANTIATE_TEST_SUITE_P(Names, DeviceLifetimeNamedLikeADevice,
                         ::testing::Values(L"MouseShared", L"HidKeyboardShared", L"Adapter"));

// Starting an expiry writes the dump. Both input devices are entered before it is printed, so a
// single heading covers the two lines.
TEST_F(DeviceLifetimeTest, ExpiringDump) {
  SEUtilDebugLevelSet(4096, 0, nullptr);
  LogCapture capture;
  m_Lifetime.ExpiryStartInput(m_Displays, 0);
  EXPECT_EQ(1u, capture.Lines("--- SEDeviceApiLifetime EXPIRING ---").size());
  EXPECT_EQ(1u, capture.Lines("   HidKeyboardShared Lifetime:0ms TimeExpiryStarted:1000").size());
  EXPECT_EQ(1u, capture.Lines("   MouseShared Lifetime:0ms TimeExpiryStarted:1000").size());
}

// No clock function is passed here, so real time runs during the test. The largest lifetime is
// used with a minute of tolerance, which also shows that it does not overflow into an early
// expiry.
TEST(DeviceLifetimeClock, DefaultClockIsTheSteadyClock) {
  SEDeviceApiLifetime lifetime;
  FakeDisplays displays;
  lifetime.ExpiryStartInput(displays, 0xFFFFFFFF);
  uint32_t ms = 0;
  ASSERT_TRUE(lifetime.ExpiryNextGet(&ms));
  EXPECT_GT(ms, 0xFFFFFFFFu - 60000u);
}

// The loop's view: lifetimes bound to a controller and the real display list.
TEST(DeviceLifetimeBinding, DisplaysLeavingTheRealList) {
  // There is no fixture here to set the debug level, so the test does it itself.
  SEUtilDebugLevelSet(0, 0, nullptr);
  FakeController controller;
  SEListCommServicesDisplay displays;
  SEDeviceApiLifetimeBinding lifetimes(controller, displays);
  FakeCommServiceDesktop first(L"tablet");
  FakeCommServiceDesktop second(L"phone");
  int32_t error = -1;
  for (FakeCommServiceDesktop* service : {&first, &second}) {
    SEDisplayMonitorSection section;
    section.SectionInit(service, false);
    // Listed before plugging, the other way round from Connect above; the plug steps do not depend
    // on the list.
    displays.Insert(service, section);
    ASSERT_TRUE(lifetimes.PlugMissingDisplayAdapter(1, 2, L"Adapter", false));
    ASSERT_TRUE(lifetimes.PlugMissingDisplayMonitor(section.NameGet(), service, nullptr, &error));
    ASSERT_TRUE(lifetimes.PlugMissingInput(&error));
  }
  EXPECT_EQ(0, error);

  ASSERT_TRUE(displays.Remove(&first, nullptr));
  // The name is spelled unlike the service's. It goes to the controller as given, so the expected
  // line below has capitals.
  lifetimes.ExpiryStartDisplayMonitor(L"TABLET", 0);
  // Starts nothing, because the phone is still listed; the calls checked below therefore hold no
  // keyboard or mouse line.
  lifetimes.ExpiryStartInput(0);
  uint32_t ms = 77;
  ASSERT_TRUE(lifetimes.ExpiryNextGet(&ms));
  EXPECT_EQ(0u, ms);
  controller.calls.clear();
  lifetimes.UnplugExpired();
  EXPECT_EQ(std::vector<std::string>{"MonitorUnplug TABLET"}, controller.calls);

  // A monitor still shown by a listed connection gets no expiry.
  lifetimes.ExpiryStartDisplayMonitor(L"Phone", 0);
  EXPECT_FALSE(lifetimes.ExpiryNextGet(&ms));

  ASSERT_TRUE(displays.Remove(&second, nullptr));
  lifetimes.ExpiryStartDisplayMonitor(L"phone", 5000);
  lifetimes.ExpiryStartInput(5000);
  lifetimes.ExpiryRestartAll();
  ASSERT_TRUE(lifetimes.ExpiryNextGet(&ms));
  // Real time is passing, so only a range can be checked. Nothing may be unplugged yet, as five
  // seconds are far more than the test takes.
  EXPECT_GT(ms, 0u);
  controller.calls.clear();
  lifetimes.UnplugExpired();
  EXPECT_TRUE(controller.calls.empty());
}

}  // namespace
