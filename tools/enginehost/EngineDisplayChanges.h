#pragma once
// Hands every display reconfiguration notice to the engine, as the console
// does with the system's display reconfiguration callback: the notice may
// come on any thread, so tsviewServerOnDisplayChanged runs on the main queue,
// the thread that starts and stops the engine. Forwards from construction
// until destruction; the desktop's changes are watched from construction.
#include "PlatformDisplayList.h"

class EngineDisplayChanges {
 public:
  EngineDisplayChanges();
  ~EngineDisplayChanges();
  EngineDisplayChanges(const EngineDisplayChanges&) = delete;
  EngineDisplayChanges& operator=(const EngineDisplayChanges&) = delete;

 private:
  platform::DisplayReconfigurationToken m_Token;
};
