// A display viewer identified through the engine gets a virtual monitor on
// the (Xvfb) desktop, and loses it when it disconnects.
#include <gtest/gtest.h>

#include <thread>

#include "ALApiHighLevel.h"
#include "ALApiHighLevel2.h"
#include "EngineLoop.h"
#include "Eventually.h"
#include "FakeCommServices.h"
#include "PlatformDispatch.h"
#include "PlatformDisplayList.h"
#include "PlatformInputInjector.h"
#include "PlatformInputRecorder.h"
#include "PreferencesSandbox.h"
#include "XvfbDesktop.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);

bool Listed(uint32_t serial) {
  for (const auto& display : platform::ActiveDisplays())
    if (display.serialNumber == serial) return true;
  return false;
}

class EngineMonitorOnX11 : public ::testing::Test {
 protected:
  // Input released on unplug goes to a recorder: this test is about the monitor.
  EngineMonitorOnX11() : m_Pump([] { platform::MainQueueRunUntilStopped(); }) { platform::InputInjectorSet(&m_Input); }
  ~EngineMonitorOnX11() override {
    m_Loop.reset();
    platform::MainQueueStop();
    m_Pump.join();
    platform::InputInjectorSet(nullptr);
  }

  PreferencesSandbox m_Sandbox;
  platform::InputRecorder m_Input;
  std::thread m_Pump;
  ALApiHighLevel m_Api;
  ALApiHighLevel2 m_Api2;
  std::unique_ptr<EngineLoop> m_Loop = std::make_unique<EngineLoop>(&m_Api, &m_Api2);
};

}  // namespace

TEST_F(EngineMonitorOnX11, ViewerGetsAMonitorUntilItLeaves) {
  auto* desktop = new FakeCommServiceDesktop(L"0511CEC1-0EB4-4ADE-9284-000000000001");
  desktop->resolutions = {{640, 480}};
  desktop->framesPerSecond = 30;
  m_Loop->Identify(desktop);
  EXPECT_EQ(m_Loop->m_Log.Matching("Established").size(), 1u);
  EXPECT_TRUE(EventuallyTrue([] { return Listed(256); }));

  m_Loop->Submit(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, desktop, 2, 0);
  EXPECT_TRUE(EventuallyTrue([] { return !Listed(256); }));
  m_Loop->Sync();
  EXPECT_EQ(m_Loop->m_Log.Matching("Dropped").size(), 1u);
}
