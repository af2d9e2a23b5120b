/*
 * Gives tests TCP connections over loopback, transfers that run to the full length, and the bytes
 * of an identification record. A socket pair is made by listening on a port the kernel picks,
 * reading that port back and connecting to it. Sockets handed out are the caller's to close.
 */
#include "L4Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

int L4TestConnect(uint16_t port, uint32_t source) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  // The port is chosen at connect, for the whole address pair: a client that
  // opens thousands of connections does not run out of ports to bind.
  const int noPort = 1;
  setsockopt(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof noPort);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // sin_port stays 0, so only the source address is fixed and the kernel picks the port.
  local.sin_addr.s_addr = htonl(source);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(socket);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// If getsockname fails the address stays zeroed and the result is 0.
uint16_t L4TestLocalPort(int socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

bool L4TestSocketPair(int& server, int& client) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0) {
    if (listener >= 0) close(listener);
    return false;
  }
  // The kernel completes the connection through the listen backlog before accept runs, so one
  // thread can do both in turn.
  client = L4TestConnect(L4TestLocalPort(listener));
  // Without a client, accept would block with nobody to arrive, so it is skipped.
  server = client < 0 ? -1 : accept(listener, nullptr, nullptr);
  close(listener);
  return client >= 0 && server >= 0;
}

bool L4TestSendAll(int socket, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the test process. send may take fewer bytes than asked, hence the loop.
    const ssize_t sent = send(socket, bytes, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool L4TestReceiveAll(int socket, void* data, size_t length) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (length > 0) {
    const ssize_t got = recv(socket, bytes, length, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the peer's orderly close, so a partly filled buffer also ends in false.
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

void L4TestLingerReset(int socket) {
  const linger reset{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// payloadCount changes only the header field; the result is 128 + 334 = 462 bytes whatever its
// value, so a test can announce a wrong length. Bytes 0 to 3 stay zero as the type.
std::vector<uint8_t> L4TestIdentificationBytes(uint32_t payloadCount) {
  std::vector<uint8_t> bytes(128 + 334, 0);
  memcpy(bytes.data() + 4, &payloadCount, 4);
  const uint32_t major = 4, minor = 8;
  memcpy(bytes.data() + 8, &major, 4);
  memcpy(bytes.data() + 12, &minor, 4);
  bytes[128] = 'A';  // device identification "A" in UTF-16LE
  return bytes;
}

// m_Header begins with 15, so a record whose header was not yet filled reads type 15 and is
// refused.
bool L4TestIdentificationRecord::IsHeaderValid() {
  uint32_t type, count;
  memcpy(&type, m_Header, 4);
  memcpy(&count, m_Header + 4, 4);
  return type == 0 && count == 334;
}

bool L4TestClosedWithin(int socket, int limitMs) {
  // One fixed deadline covers all rounds, so a peer that keeps sending cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{socket, POLLIN, 0};
    // The clamp matters: a negative timeout would make poll wait without limit.
    if (poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) return false;
    uint8_t bytes[512];  // what the server sent before it closed (a TLS alert) is read past
    const ssize_t got = recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
    // Errors such as a reset count as closed; the excluded ones only mean nothing was read this
    // time, so the loop polls again.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
  }
}
