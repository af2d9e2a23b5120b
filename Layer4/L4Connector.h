#pragma once
// The layer-4 connector: an accept thread, a discovery thread and the hand-out
// of queued connections as plain or TLS transports.
#include "ItsviewCommConnectorL4.h"
#include "L4Admission.h"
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
  // Also closes the connections accepted and not handed out yet: they belong
  // to this listening period and its settings.
  bool Unsubscribe() override;
  void Exit() override;
  bool WaitForConnection(ItsviewCommLayer4TransportInstance** transport, std::wostream& peer) override;

  // The TCP port of the current listening period.
  uint16_t PortGet() const { return m_ThreadConnectionListener.PortGet(); }
  // Limits of the connections that have not identified yet.
  L4Admission& AdmissionGet() { return m_Admission; }

 private:
  ItsviewCommLayer4TransportInstance* TransportCreate_(PendingConnection& pending);

  L4Admission m_Admission;
  L4Pipe m_Exit;
  L4ThreadNetDiscovery m_ThreadNetDiscovery;
  L4ThreadConnectionListener m_ThreadConnectionListener{m_Admission};
  L4OpenSSLContext* m_pContext;
};
