/*
 * Wraps the socket calls for options, send time-out, complete sending and port lookup; no state is
 * kept between calls.
 */
#include "L4SocketUtil.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

bool L4SocketIntOptionSet(int socket, int level, int name, int value) {
  return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

bool L4SocketSendTimeoutSet(int socket, int32_t milliseconds) {
  timeval interval{};
  // Zero or less leaves the interval at zero, which means no time-out. 1500 ms becomes 1 s and
  // 500000 us.
  if (milliseconds > 0) {
    interval.tv_sec = milliseconds / 1000;
    interval.tv_usec = (milliseconds % 1000) * 1000;
  }
  return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof interval) == 0;
}

int L4SocketSendAll(int socket, const uint8_t* data, size_t length, size_t& sent) {
  sent = 0;
  while (sent < length) {
    const ssize_t result = send(socket, data + sent, length - sent, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return errno;
    // No progress without an errno; going on could loop forever.
    if (result == 0) return EIO;
    // Advances past a short send, and stays valid for the caller if a later send fails.
    sent += static_cast<size_t>(result);
  }
  return 0;
}

uint16_t L4SocketLocalPortGet(int socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (socket == -1 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}
