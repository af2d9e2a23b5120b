#pragma once
// The engine's main loop over its real parts (device controller, lifetimes,
// lists, service manager, keyboard mapping) and the driver-kit objects a test
// gives it, with recording server-interface events.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "ISEThreadFrameProcessorDisplay.h"
#include "SEDeviceEvents.h"
#include "SEMainEventPartsEngine.h"
#include "SEThreadMainEventHandler.h"

class FakeCommServiceDesktop;

class EngineLoop {
 public:
  EngineLoop(IkorvidApi* api, IkorvidApi2* api2, SEThreadFrameProcessorDisplayCreator frameProcessorCreator = nullptr);
  ~EngineLoop();
  EngineLoop(const EngineLoop&) = delete;
  EngineLoop& operator=(const EngineLoop&) = delete;

  // Returns once every command submitted before has run.
  void Sync();
  void Submit(int32_t code, void* service, int32_t first = 0, int32_t second = 0, void* payload = nullptr);
  // Connects and identifies a display viewer as the communication stack
  // would, then syncs. The loop owns the service from then on.
  void Identify(FakeCommServiceDesktop* desktop);
  // The same without waiting for the loop to run it.
  void IdentifyQueue(FakeCommServiceDesktop* desktop);
  // For the communication events a test wires to the loop, and for a stop
  // the test requests itself.
  SEThreadMainEventHandler& HandlerGet() { return m_Handler; }

  CallLog m_Log;
  FakeServerEvents m_Events{m_Log};

 private:
  class Core;

  SEMainEventPartsFactoryEngine m_Factory;
  SEDeviceEvents m_DeviceEvents;
  SEThreadMainEventHandler m_Handler{&m_DeviceEvents};
  // Identified cores belong to their services, which here do not own them.
  std::vector<std::unique_ptr<Core>> m_Cores;
};
