#pragma once
// A main event loop running over recording fakes, for tests of the loop and
// of what feeds it.
#include <gtest/gtest.h>

#include <string>

#include "EngineFakes.h"
#include "SEDeviceEvents.h"
#include "SEThreadMainEventHandler.h"

class MainLoopHarness : public ::testing::Test {
 protected:
  MainLoopHarness();
  ~MainLoopHarness() override;

  // Starts the loop and waits until its start-up has run; clears the log.
  void LoopStart();
  // Returns once every command submitted before has run.
  void Sync();
  bool Submit(int32_t code, void* service = nullptr, int32_t first = 0, int32_t second = 0, void* payload = nullptr,
              const std::wstring& name = L"");
  void LoopStop();
  // A display listed with its own identification as section name.
  FakeDesktop* DisplayListed(const std::wstring& id);

  CallLog m_Log;
  FakeLoopWorld m_World{m_Log};
  FakeLoopPartsFactory m_Factory{m_World};
  FakeServerEvents m_Events{m_Log};
  SEDeviceEvents m_DeviceEvents;
  SEThreadMainEventHandler m_Handler{&m_DeviceEvents};
};
