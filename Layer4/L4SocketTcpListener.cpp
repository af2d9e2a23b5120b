#include "L4SocketTcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// A listener whose port is taken is tried again every few seconds: the same
// failure goes to the error stream once, not once per try, until a listen
// works again.
std::mutex g_ListenFailureLock;
std::string g_ListenFailureLast;

}  // namespace

void L4StandardErrorWrite(const char* text, int error) { fprintf(stderr, "%s%s\n", text, strerror(error)); }

namespace {

void ListenFailureWrite(const char* text, int error) {
  {
    std::lock_guard guard(g_ListenFailureLock);
    const std::string line = std::string(text) + strerror(error);
    if (line == g_ListenFailureLast) return;
    g_ListenFailureLast = line;
  }
  L4StandardErrorWrite(text, error);
}

}  // namespace

L4SocketTcpListener::~L4SocketTcpListener() { Close(); }

bool L4SocketTcpListener::Listen(uint32_t address, uint16_t port) {
  // Non-blocking so that the accept thread can wait for a connection and for
  // its exit request together; accepted sockets do not inherit the flag.
  m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_Socket < 0) {
    ListenFailureWrite("L4SocketTcpListener::Listen socket creation failed: ", errno);
    m_Socket = -1;
    return false;
  }
  const int on = 1;
  if (setsockopt(m_Socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    ListenFailureWrite("L4SocketTcpListener::Listen setsockopt failed: ", errno);
    Close();
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(port);
  if (bind(m_Socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ListenFailureWrite("L4SocketTcpListener::Listen bind failed: ", errno);
    Close();
    return false;
  }
  if (listen(m_Socket, 128) != 0) {
    ListenFailureWrite("L4SocketTcpListener::Listen listen failed: ", errno);
    Close();
    return false;
  }
  std::lock_guard guard(g_ListenFailureLock);
  g_ListenFailureLast.clear();
  return true;
}

bool L4SocketTcpListener::Accept(int& socket, std::string& addressText, uint32_t& peerAddress) {
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  socket = accept4(m_Socket, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  if (socket < 0) {
    const int error = errno;
    socket = -1;
    if (error != EAGAIN && error != EWOULDBLOCK)
      L4StandardErrorWrite("L4SocketTcpListener::Accept accept failed: ", error);
    errno = error;
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  addressText = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
  peerAddress = peer.sin_addr.s_addr;
  return true;
}

void L4SocketTcpListener::Close() {
  if (m_Socket == -1) return;
  if (close(m_Socket) != 0) L4StandardErrorWrite("L4SocketTcpListener::Close close failed: ", errno);
  m_Socket = -1;
}
