#pragma once
// The connectors side of the server-interface events: TLS and its
// pre-shared key, the discovery reply and the listener thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "ISIConnectors.h"
#include "ItsviewCommConnectorL4.h"
#include "SIThreadListener.h"

class SIServerEventsConnectors : public ISIConnectors {
 public:
  SIServerEventsConnectors();

  bool OnConnectorsEnable(bool resumed, ItsviewServerCommunicationEvents* events, int32_t& bubble) override;
  void OnConnectorsDisable(bool suspended) override;

  // The process-wide layer-4 connector with TLS configured from the settings;
  // null when TLS is required but cannot be provided (tlsEnabled is then true).
  ItsviewCommConnectorL4* ConnectorL4NetTcpGet_(bool& tlsEnabled);
  // The password from the settings (UTF-8) followed by the suffix shared with the viewers.
  std::string PreSharedKeyTextGet();
  // Tests listen elsewhere (port 0: any free port); address and port in host byte order.
  void ListenEndpointSet(uint32_t address, uint16_t port);
  // Tests whose viewers share another suffix set it before the connectors are
  // enabled; otherwise it is the one the engine was built with.
  void PreSharedKeySuffixSet(const std::string& suffix);

 private:
  SIThreadListener m_ThreadListener;
  std::atomic<uint32_t> m_ListenAddress{0};
  std::atomic<uint16_t> m_ListenPort{28252};
  std::string m_PreSharedKeySuffix;
};

SIServerEventsConnectors& SIServerEventsConnectorsGet();
