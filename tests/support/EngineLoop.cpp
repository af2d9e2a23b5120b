/*
 * Drives a real main event handler for tests: the constructor installs the parts factory and
 * starts the handler, and the destructor stops it. Tests feed it through CommandSubmit, and Sync
 * queues a marker event and blocks until the handler signals it.
 */
#include "EngineLoop.h"

#include <gtest/gtest.h>

#include "FakeCommServices.h"
#include "SEUtil.h"

// An unidentified connection that has identified with the viewer's identity.
class EngineLoop::Core : public ItsviewServerCommServiceUnidentified {
 public:
  Core(std::wstring id, std::wstring name) : m_Id(std::move(id)), m_Name(std::move(name)) {}
  bool OperationStart() override { return true; }
  void OperationStop(bool) override {}
  // Both texts must match, ignoring case; a match on the identification alone is not enough.
  bool IdentityCompare(const std::wstring& id, const std::wstring& name) override {
    return SEUtilStringEqualNoCase(id.c_str(), id.size(), m_Id.c_str(), m_Id.size()) &&
           SEUtilStringEqualNoCase(name.c_str(), name.size(), m_Name.c_str(), m_Name.size());
  }
  bool IsIdentified() override { return true; }

 private:
  std::wstring m_Id;
  std::wstring m_Name;
};

EngineLoop::EngineLoop(IkorvidApi* api, IkorvidApi2* api2, SEThreadFrameProcessorDisplayCreator frameProcessorCreator)
    : m_Factory(std::move(frameProcessorCreator)) {
  SEUtilDebugLevelSet(0xFFFFFFFF, 0, nullptr);
  m_DeviceEvents.MainEventHandlerSet(&m_Handler);
  SEMainEventPartsFactorySet(&m_Factory);
  EXPECT_TRUE(m_Handler.Start(api, api2, &m_Events, 0, 0, L"Adapter", false));
  Sync();
}

EngineLoop::~EngineLoop() {
  m_Handler.RequestExit();
  // The handler has to be finished before the factory is taken away, because the factory pointer
  // refers to a member of this object.
  m_Handler.Wait(PLS_INFINITE);
  SEMainEventPartsFactorySet(nullptr);
  SEUtilDebugLevelSet(0, 0, nullptr);
}

void EngineLoop::Sync() {
  // The handler gets the address of this local event, so the wait has no time limit.
  PLSEventManualReset done(false);
  ASSERT_TRUE(m_Handler.CommandSubmit(SE_MAIN_CMD_WAIT_SYNC, &done, 0, 0, nullptr, 0, L""));
  ASSERT_EQ(done.Wait(PLS_INFINITE), PLS_WAIT_OBJECT_0);
}

void EngineLoop::Submit(int32_t code, void* service, int32_t first, int32_t second, void* payload) {
  ASSERT_TRUE(m_Handler.CommandSubmit(code, service, first, second, payload, 0, L""));
}

void EngineLoop::Identify(FakeCommServiceDesktop* desktop) {
  IdentifyQueue(desktop);
  Sync();
}

void EngineLoop::IdentifyQueue(FakeCommServiceDesktop* desktop) {
  // Holding each core by pointer keeps its address valid when the vector grows, since the queued
  // command carries that raw address.
  m_Cores.push_back(std::make_unique<Core>(desktop->DeviceIdentificationGet(), desktop->DeviceNameGet()));
  Submit(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, m_Cores.back().get());
  Submit(SE_MAIN_CMD_API_INITIALIZE, nullptr);
  Submit(SE_MAIN_EVT_COMM_SERVICE_IDENTIFIED_DISPLAY, desktop);
}
