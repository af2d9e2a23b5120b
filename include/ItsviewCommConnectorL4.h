#pragma once
// Layer-4 connector: turns listening on a TCP port into attached transports.
#include <cstdint>
#include <ostream>

#include "ItsviewCommLayer4TransportInstance.h"
#include "PLTrace.h"

class ItsviewCommConnectorL4 {
 public:
  virtual ~ItsviewCommConnectorL4() = default;

  // Address and port in host byte order (address 0 = any). With discovery the
  // reply bytes and the request text must stay alive until Unsubscribe.
  virtual bool Subscribe(uint32_t address, uint16_t port, bool discovery, const uint8_t* reply,
                         uint32_t replySize, const char* request, uint32_t requestLength) = 0;
  // Stops and joins the accept and discovery threads and closes the connections
  // still queued: none of them is handed out in a later listening period.
  virtual bool Unsubscribe() = 0;
  // Makes the current or the next WaitForConnection return false.
  virtual void Exit() = 0;
  // On true the caller owns *transport and the peer "a.b.c.d:port" was written to peer.
  virtual bool WaitForConnection(ItsviewCommLayer4TransportInstance** transport, std::wostream& peer) = 0;
};

// The process-wide connector; never null.
ItsviewCommConnectorL4* tsviewCommL4NetTcpEnumeratorGet();
// Switches TLS with a pre-shared key (hex text) for new connections; false when TLS is off
// or no TLS context could be created.
bool EncryptionSslSet(bool enable, const char* keyText, const char* identityHint, int32_t maxPipelines);
// Layer-4 trace mask; a set sink silences the family.
void tsviewCommL4DebugLevelSet(uint32_t mask, PLTraceSink sink);
