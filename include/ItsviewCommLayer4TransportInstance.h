#pragma once
// Layer-4 transport: the byte pipe of one viewer connection as layer 5 sees it.
#include <cstdint>
#include <memory>

class ItsviewCommLayer4IdentificationData;

// How a connection reached the server; 0 until the identification arrived.
enum L4ConnectionKind : uint32_t {
  L4ConnectionKindUndetermined = 0,
  L4ConnectionKindTcp = 1,          // any interface not of Ethernet type (TLS: always)
  L4ConnectionKindTcpEthernet = 4,  // interface of Ethernet type
};

// One piece of a message handed to SendSynchronous; the bytes are not owned.
struct L4TransportFragment {
  uint32_t length;
  const uint8_t* data;
};

// A connection's place among those the server holds before it serves them:
// it counts against the server's limits until released or deleted.
class ItsviewCommLayer4AdmissionPlace {
 public:
  virtual ~ItsviewCommLayer4AdmissionPlace() = default;
  // The connection is served: its place goes back now.
  virtual void Release() = 0;
};

class ItsviewCommLayer4TransportInstance {
 public:
  virtual ~ItsviewCommLayer4TransportInstance() = default;

  // Takes ownership of an accepted, connected TCP socket.
  virtual bool Attach(int socket) = 0;
  // Shuts the socket down; the descriptor is closed by the destructor.
  virtual void Detach() = 0;
  // -1 selects the transport's default size.
  virtual bool SendBufferSizeSet(int32_t size) = 0;
  // Send time-out in milliseconds.
  virtual bool SendTimeoutSet(int32_t value) = 0;
  virtual bool ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) = 0;
  // Receives exactly length bytes; false when the peer closed or on error.
  virtual bool ReceiveSynchronous(uint8_t* buffer, uint32_t length) = 0;
  // Sends the fragments in order as one message.
  virtual bool SendSynchronous(const L4TransportFragment* fragments, uint32_t count) = 0;
  virtual bool IsEncrypted() = 0;
  virtual uint32_t ConnectionKindGet() = 0;
  // Service kind 3 display, 4 speaker; no effect in the TCP transports.
  virtual void ReservedOperation(uint32_t serviceKind) = 0;
  // From another thread: makes a blocked receive (and, unless receiveOnly, send) return.
  virtual void IoCancel(bool receiveOnly) = 0;
  // The connection's place, shared with whoever runs the connection, so that
  // it outlasts the transport until the connection's threads have ended;
  // null when it holds none.
  virtual std::shared_ptr<ItsviewCommLayer4AdmissionPlace> AdmissionPlaceGet() = 0;
};
