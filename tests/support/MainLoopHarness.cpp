/*
 * Runs the real main loop on fakes: the constructor installs the parts factory and handler before
 * a test starts the loop, and commands then go through the loop's own queue. Sync makes the test's
 * thread wait for that queue.
 */
#include "MainLoopHarness.h"

#include "SEUtil.h"

MainLoopHarness::MainLoopHarness() {
  EngineTestPreferencesIsolate();
  SEUtilDebugLevelSet(0xFFFFFFFF, 0, nullptr);
  SEMainEventPartsFactorySet(&m_Factory);
  m_DeviceEvents.MainEventHandlerSet(&m_Handler);
}

MainLoopHarness::~MainLoopHarness() {
  // The loop has to end before the factory is withdrawn and the fakes it uses are destroyed.
  LoopStop();
  SEMainEventPartsFactorySet(nullptr);
  SEUtilDebugLevelSet(0, 0, nullptr);
}

void MainLoopHarness::LoopStart() {
  ASSERT_TRUE(m_Handler.Start(nullptr, nullptr, &m_Events, 7, 8, L"Adapter", true));
  Sync();
  m_Log.Clear();
}

void MainLoopHarness::Sync() {
  // The event lives on this stack, so the wait has no time limit: returning early would leave the
  // command a dangling pointer.
  PLSEventManualReset done(false);
  ASSERT_TRUE(m_Handler.CommandSubmit(SE_MAIN_CMD_WAIT_SYNC, &done, 0, 0, nullptr, 0, L""));
  ASSERT_EQ(done.Wait(PLS_INFINITE), PLS_WAIT_OBJECT_0);
}

bool MainLoopHarness::Submit(int32_t code, void* service, int32_t first, int32_t second, void* payload,
                             const std::wstring& name) {
  return m_Handler.CommandSubmit(code, service, first, second, payload, 0, name);
}

void MainLoopHarness::LoopStop() {
  if (!m_Handler.IsRunning()) return;
  m_Handler.RequestExit();
  m_Handler.Wait(PLS_INFINITE);
}

FakeDesktop* MainLoopHarness::DisplayListed(const std::wstring& id) {
  auto* desktop = new FakeDesktop(m_Log, id);
  m_World.DisplayAdd(desktop, id);
  return desktop;
}
