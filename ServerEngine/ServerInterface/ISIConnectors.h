#pragma once
// The connectors side of the server-interface events: the listener that
// accepts viewers, started when the main loop enables the connectors.
#include <cstdint>

#include "ItsviewServerCommunicationEvents.h"

class ISIConnectors {
 public:
  virtual ~ISIConnectors() = default;
  // events receives every accepted connection. A failure the user must see
  // sets bubble to its GUI-bubble code (it stays 0 otherwise).
  virtual bool OnConnectorsEnable(bool resumed, ItsviewServerCommunicationEvents* events, int32_t& bubble) = 0;
  // Stops the listener and waits for it; harmless when it never started.
  virtual void OnConnectorsDisable(bool suspended) = 0;
};

// The process-wide connectors; null until the network layer provides them.
ISIConnectors* SIConnectorsGet();
void SIConnectorsSet(ISIConnectors* connectors);
