#pragma once
// The listener thread: subscribes the layer-5 connector and accepts viewers
// until a stop request. A subscription that fails (the port is taken, say by
// a server started earlier) is tried again every few seconds until it works.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ItsviewCommConnectorL5.h"
#include "ItsviewServerCommunicationEvents.h"
#include "PLSThreadBase.h"

class SIThreadListener : public PLSThreadBase {
 public:
  SIThreadListener() = default;
  ~SIThreadListener() override;

  using PLSThreadBase::Start;
  // Takes the connector over on true; on false the caller keeps it. The reply
  // (308 bytes, may be null) is copied.
  bool Start(ItsviewCommConnectorL5* connector, ItsviewServerCommunicationEvents* events, const uint8_t* discoveryReply,
             const char* discoveryRequest);
  // Makes a running Listen return; harmless when nothing runs.
  void StopRequest();

 protected:
  void Run() override;

 private:
  // Guards the connector pointer (Run deletes it while a stop request may use
  // it) and the two flags.
  std::mutex m_ConnectorLock;
  std::condition_variable m_StopWake;  // ends the wait between subscription tries
  ItsviewCommConnectorL5* m_pCommLayer5Connector = nullptr;
  bool m_StopRequested = false;
  bool m_Subscribed = false;
  ItsviewServerCommunicationEvents* m_pCommunicationEvents = nullptr;
  uint8_t* m_pDiscoveryReply = nullptr;
  std::string m_DiscoveryRequest;
};
