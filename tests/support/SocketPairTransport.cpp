/*
 * Moves bytes over a blocking stream socket, looping until the full length is through or the
 * connection fails. Detach and IoCancel only shut the socket down, which wakes a thread blocked in
 * recv or send; the descriptor is closed in the destructor. The size and timeout setters just
 * record their value for the test to check.
 */
#include "SocketPairTransport.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "ItsviewCommLayer4IdentificationData.h"

std::atomic<int> SocketPairTransport::s_LiveCount{0};

SocketPairTransport::SocketPairTransport(uint32_t connectionKind, bool encrypted)
    : m_ConnectionKind(connectionKind), m_Encrypted(encrypted) {
  int sockets[2];
  // If no pair can be made, both ends stay at -1.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0) {
    m_Socket = sockets[0];
    m_ViewerSocket = sockets[1];
  }
  ++s_LiveCount;
}

SocketPairTransport::~SocketPairTransport() {
  // The viewer's end is left open, as the test owns it.
  if (m_Socket >= 0) close(m_Socket);
  --s_LiveCount;
}

bool SocketPairTransport::Attach(int socket) {
  // The constructor normally fills the socket already, so this refuses a second one.
  if (m_Socket >= 0) return false;
  m_Socket = socket;
  return true;
}

void SocketPairTransport::Detach() {
  // Closing here instead would free the descriptor number for reuse while another thread may still
  // be receiving on it.
  if (m_Socket >= 0) shutdown(m_Socket, SHUT_RDWR);
}

bool SocketPairTransport::SendBufferSizeSet(int32_t size) {
  m_SendBufferSizeLast = size;
  return true;
}

bool SocketPairTransport::SendTimeoutSet(int32_t value) {
  m_SendTimeoutLast = value;
  return true;
}

bool SocketPairTransport::ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) {
  if (!identificationData) return false;
  if (!ReceiveSynchronous(identificationData->HeaderGet(), identificationData->HeaderSizeGet())) return false;
  // A header that isn't valid ends it here, so the payload is left unread in the socket.
  if (!identificationData->IsHeaderValid()) return false;
  return ReceiveSynchronous(identificationData->PayloadGet(), identificationData->PayloadSizeGet());
}

bool SocketPairTransport::ReceiveSynchronous(uint8_t* buffer, uint32_t length) {
  uint32_t received = 0;
  while (received < length) {
    const ssize_t result = recv(m_Socket, buffer + received, length - received, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    received += static_cast<uint32_t>(result);
  }
  return true;
}

bool SocketPairTransport::SendSynchronous(const L4TransportFragment* fragments, uint32_t count) {
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t sent = 0;
    while (sent < fragments[index].length) {
      const ssize_t result = send(m_Socket, fragments[index].data + sent, fragments[index].length - sent, MSG_NOSIGNAL);
      if (result < 0 && errno == EINTR) continue;
      if (result <= 0) return false;
      sent += static_cast<uint32_t>(result);
    }
  }
  return true;
}

void SocketPairTransport::IoCancel(bool receiveOnly) {
  // Receive-only leaves the sending direction open, so data can still go out.
  if (m_Socket >= 0) shutdown(m_Socket, receiveOnly ? SHUT_RD : SHUT_RDWR);
}
