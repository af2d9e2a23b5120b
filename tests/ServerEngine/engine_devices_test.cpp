// The main loop over the engine's real parts (controller, lifetimes, lists,
// manager, mapping) and fake driver-kit objects: a display viewer's way from
// identification to monitor, devices and input, and out again.
#include <gtest/gtest.h>

#include "EngineLoop.h"
#include "FakeCommServices.h"
#include "FakeFrameProcessorDisplay.h"
#include "FakeKorvidApi.h"
#include "PreferencesSandbox.h"
#include "SEDeviceDisplayMonitor.h"
#include "SEInputDataTouch.h"

namespace {

constexpr const wchar_t* kViewer = L"0511CEC1-0EB4-4ADE-9284-000000000001";

class EngineDevices : public ::testing::Test {
 protected:
  FakeCommServiceDesktop* Identify(const std::wstring& id) {
    auto* desktop = new FakeCommServiceDesktop(id);
    m_Loop.Identify(desktop);
    return desktop;
  }
  void Sync() { m_Loop.Sync(); }
  void Submit(int32_t code, void* service, int32_t first = 0, int32_t second = 0, void* payload = nullptr) {
    m_Loop.Submit(code, service, first, second, payload);
  }

  PreferencesSandbox m_Sandbox;
  FakeKorvidApi m_Api;
  FakeKorvidApi2 m_Api2;
  FakeGate m_PlugGate;  // armed: the next monitor plug holds the loop
  EngineLoop m_Loop{&m_Api, &m_Api2,
                    [this](const std::wstring&, SEListCommServicesDesktop*)
                        -> std::unique_ptr<ISEThreadFrameProcessorDisplay> {
                      m_PlugGate.Pass();
                      return std::make_unique<FakeFrameProcessorDisplay>();
                    }};
  CallLog& m_Log = m_Loop.m_Log;
};

}  // namespace

TEST_F(EngineDevices, ViewerGetsMonitorDevicesAndInputAndLosesThemOnClose) {
  FakeCommServiceDesktop* desktop = Identify(kViewer);
  ASSERT_EQ(m_Api.monitors.size(), 1u);
  auto* monitor = static_cast<SEDeviceDisplayMonitor*>(m_Api.AtConnector(0));
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->MonitorNameGet(), kViewer);
  EXPECT_EQ(m_Api2.CountOf(DEVICETYPE_KEYBOARD), 1u);
  EXPECT_NE(m_Api2.mouse, nullptr);
  EXPECT_EQ(m_Log.Matching("Established").size(), 1u);

  // The monitor thread reports it visible: touch and pen follow.
  int adapter = 0;
  void* renderAdapter = &adapter;
  monitor->VisibilitySet(true, &renderAdapter);
  Sync();
  EXPECT_EQ(m_Api2.CountOf(DEVICETYPE_TOUCH), 1u);
  EXPECT_EQ(m_Api2.CountOf(DEVICETYPE_PEN), 1u);

  auto* touch = new SEInputDataTouch();
  touch->Initialize(1, 42, 1920, 1080);
  touch->Insert(100, 200, 0x10003);
  Submit(SE_MAIN_CMD_SEND_INPUT_TOUCH, static_cast<ItsviewServerCommServiceIdentifiedCommon*>(desktop), 0, 0, touch);
  Sync();
  ASSERT_FALSE(m_Api2.inputSink.calls.empty());
  EXPECT_EQ(m_Api2.inputSink.calls.back(), "Touch(5,1,42,1920x1080)");
  EXPECT_TRUE(m_Log.Matching("Bubble").empty());

  // Closed: the monitor goes at once, its touch and pen with it, and the
  // shared keyboard and mouse once their lifetime has run out.
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
  ASSERT_EQ(m_Api.disconnected.Wait(10000), PLS_WAIT_OBJECT_0);
  ASSERT_EQ(m_Api2.mouseUnplugged.Wait(10000), PLS_WAIT_OBJECT_0);
  Sync();  // the monitor's touch and pen unplug commands
  Sync();
  EXPECT_TRUE(m_Api.monitors.empty());
  EXPECT_TRUE(m_Api2.hid.empty());
  EXPECT_EQ(m_Api2.mouse, nullptr);
  EXPECT_EQ(m_Log.Matching("Dropped").size(), 1u);
}

TEST_F(EngineDevices, QuickReconnectReplacesTheConnectionAndKeepsTheViewerListed) {
  FakeCommServiceDesktop* first = Identify(kViewer);
  FakeCommServiceDesktop* second = Identify(kViewer);
  EXPECT_EQ(first->disconnects.load(), 1);
  EXPECT_EQ(m_Api.monitors.size(), 1u);
  EXPECT_EQ(m_Log.Matching("Established").size(), 2u);
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, first, 2, 0);
  Sync();
  EXPECT_TRUE(m_Log.Matching("Dropped").empty());
  EXPECT_EQ(second->disconnects.load(), 0);
  EXPECT_EQ(m_Api.monitors.size(), 1u);
}

// A viewer may take the name of a shared device or of the adapter.
class EngineDevicesNamedLikeADevice : public EngineDevices, public ::testing::WithParamInterface<const wchar_t*> {};

// It leaves while another viewer identifies in the same pass of the loop: its
// monitor is unplugged all the same, and the shared devices stay.
TEST_P(EngineDevicesNamedLikeADevice, LeavingWhileAnotherIdentifiesFreesItsMonitor) {
  auto* leaving = new FakeCommServiceDesktop(GetParam());
  m_PlugGate.Arm();
  m_Loop.IdentifyQueue(leaving);
  m_PlugGate.WaitArrived();  // what follows is queued before the loop moves on
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, leaving, 2, 0);
  m_Loop.IdentifyQueue(new FakeCommServiceDesktop(kViewer));
  m_PlugGate.Open();
  ASSERT_EQ(m_Api.disconnected.Wait(10000), PLS_WAIT_OBJECT_0);
  Sync();
  ASSERT_EQ(m_Api.monitors.size(), 1u);
  EXPECT_EQ(static_cast<SEDeviceDisplayMonitor*>(m_Api.monitors.begin()->second)->MonitorNameGet(), kViewer);
  EXPECT_EQ(m_Api2.CountOf(DEVICETYPE_KEYBOARD), 1u);
  EXPECT_NE(m_Api2.mouse, nullptr);
}

// It is the last to leave: its monitor and the shared keyboard and mouse go.
TEST_P(EngineDevicesNamedLikeADevice, LastToLeaveTakesTheSharedDevicesWithIt) {
  FakeCommServiceDesktop* desktop = Identify(GetParam());
  ASSERT_EQ(m_Api.monitors.size(), 1u);
  Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
  ASSERT_EQ(m_Api.disconnected.Wait(10000), PLS_WAIT_OBJECT_0);
  ASSERT_EQ(m_Api2.mouseUnplugged.Wait(10000), PLS_WAIT_OBJECT_0);
  Sync();
  EXPECT_TRUE(m_Api.monitors.empty());
  EXPECT_TRUE(m_Api2.hid.empty());
  EXPECT_EQ(m_Api2.mouse, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Names, EngineDevicesNamedLikeADevice,
                         ::testing::Values(L"MouseShared", L"HidKeyboardShared", L"Adapter"));
