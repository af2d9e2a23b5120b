/*
 * Wraps one IPv4 datagram socket through its whole life: open and bind, receive with the sender's
 * address, reply to that sender, close. Initialize must succeed before datagrams can pass. The
 * sender address and port that ReceiveBroadcast yields can go straight into SendReplyDiscovery.
 */
#include "L4SocketUdp.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "L4UtilDebug.h"

L4SocketUdp::~L4SocketUdp() { Close(); }

bool L4SocketUdp::Initialize(uint32_t address, uint16_t port) {
  const int created = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (created < 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketUdp::Initialize socket failed! %d\n", errno);
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(port);
  if (bind(created, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketUdp::Initialize bind failed! %d\n", errno);
    // Closed after the trace, because close may overwrite the errno being reported.
    close(created);
    return false;
  }
  const int on = 1;
  // Without SO_BROADCAST the kernel refuses a send to a broadcast address.
  if (setsockopt(created, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketUdp::Initialize setsockopt failed! %d\n", errno);
    close(created);
    return false;
  }
  // Stored last, so a failed Initialize leaves the member as it was. Close an open socket first;
  // its descriptor is overwritten here.
  m_Socket = created;
  return true;
}

void L4SocketUdp::Close() {
  if (m_Socket == -1) return;
  // An unbound peer makes shutdown report ENOTCONN on Linux; only the close matters here.
  if (close(m_Socket) != 0) L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketUdp::Close close failed! %d\n", errno);
  // Reset even after a failed close: Linux has released the number by then, and a second close
  // could hit another descriptor.
  m_Socket = -1;
}

bool L4SocketUdp::ReceiveBroadcast(uint8_t* buffer, size_t size, size_t& received, uint32_t& senderAddress,
                                   uint16_t& senderPort) {
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  const ssize_t result = recvfrom(m_Socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
  // Zero is an empty datagram, not an error. One longer than size is cut and its rest lost.
  if (result < 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketUdp::ReceiveBroadcast recvfrom failed! Error: %d\n", errno);
    return false;
  }
  received = static_cast<size_t>(result);
  senderAddress = sender.sin_addr.s_addr;
  senderPort = sender.sin_port;
  return true;
}

bool L4SocketUdp::SendReplyDiscovery(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = address;
  destination.sin_port = port;
  if (sendto(m_Socket, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination) < 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketUdp::SendReplyDiscovery sendto failed! %d\n", errno);
    return false;
  }
  return true;
}
