#pragma once
// The layer-4 connector: an accept thread, a discovery thread and the hand-out
// of queued connections as plain or TLS transports.
#include "ItsviewCommConnectorL4.h"
#include "L4Pipe.h"
#include "L4ThreadConnectionListener.h"
#include "L4ThreadNetDiscovery.h"

class L4OpenSSLContext;

class L4Connector : public ItsviewCommConnectorL4 {
 public:
  explicit L4Connector(L4OpenSSLContext* context);
  ~L4Connector() override = default;

  // Port 0 listens on any free port; discovery then uses the same number.
  bool Subscribe(uint32_t address, uint16_t port, bool discovery, const uint8_t* reply, uint32_t replySize,
                 const char* request, uint32_t requestLength) override;
  bool Unsubscribe() override;
  void Exit() override;
  bool WaitForConnection(ItsviewCommLayer4TransportInstance** transport, std::wostream& peer) override;

  // The TCP port of the current listening period.
  uint16_t PortGet() const { return m_ThreadConnectionListener.PortGet(); }

 private:
  L4Pipe m_Exit;
  L4ThreadNetDiscovery m_ThreadNetDiscovery;
  L4ThreadConnectionListener m_ThreadConnectionListener;
  L4OpenSSLContext* m_pContext;
};
