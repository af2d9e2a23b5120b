#pragma once
// The connectors side of the server-interface events: the listener that
// accepts viewers, started when the main loop enables the connectors.
#include "ItsviewServerCommunicationEvents.h"

class ISIConnectors {
 public:
  virtual ~ISIConnectors() = default;
  // events receives every accepted connection.
  virtual bool OnConnectorsEnable(bool resumed, ItsviewServerCommunicationEvents* events) = 0;
  // Stops the listener and waits for it; harmless when it never started.
  virtual void OnConnectorsDisable(bool suspended) = 0;
};

// The process-wide connectors; null until the network layer provides them.
ISIConnectors* SIConnectorsGet();
void SIConnectorsSet(ISIConnectors* connectors);
