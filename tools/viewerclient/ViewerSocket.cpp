/*
 * Fills message headers field by field and moves raw bytes over a socket in loops that carry on
 * after partial transfers. Time limits become one steady-clock deadline up front, so many small
 * reads share a single limit. Writes have no deadline and can block.
 */
#include "ViewerSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Waits until the socket has data or an end to report; false at the deadline.
bool ReadableWait(int socket, Deadline deadline) {
  for (;;) {
    // Recomputed each round, so a signal interrupting poll doesn't restart the limit. The cast
    // drops fractions: 0.9 ms left becomes 0 and ends the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

Deadline DeadlineAfter(int timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

SmplHeader ViewerMessageBuild(uint32_t type, std::initializer_list<std::pair<size_t, uint32_t>> words) {
  SmplHeader header;
  header.Clear();
  header.U32Set(0x00, type);
  // Runs after the type is set, so an entry at offset 0 would replace it.
  for (const auto& [offset, value] : words) header.U32Set(offset, value);
  return header;
}

bool ViewerSocketWrite(int socket, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process.
    const ssize_t result = send(socket, bytes, size, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    bytes += result;
    size -= static_cast<size_t>(result);
  }
  return true;
}

bool ViewerSocketWriteHeader(int socket, const SmplHeader& header) {
  return ViewerSocketWrite(socket, header.Bytes, sizeof(header.Bytes));
}

bool ViewerSocketRead(int socket, void* data, size_t size, int timeoutMs) {
  auto* bytes = static_cast<uint8_t*>(data);
  const auto deadline = DeadlineAfter(timeoutMs);
  while (size > 0) {
    if (!ReadableWait(socket, deadline)) return false;
    const ssize_t result = recv(socket, bytes, size, 0);
    if (result < 0 && errno == EINTR) continue;
    // Zero is the end of the stream; bytes already received stay in data.
    if (result <= 0) return false;
    bytes += result;
    size -= static_cast<size_t>(result);
  }
  return true;
}

bool ViewerSocketWaitClosed(int socket, int timeoutMs) {
  const auto deadline = DeadlineAfter(timeoutMs);
  uint8_t scratch[4096];
  for (;;) {
    if (!ReadableWait(socket, deadline)) return false;
    const ssize_t result = recv(socket, scratch, sizeof(scratch), MSG_DONTWAIT);
    // Pending data is thrown away until the end shows. A hard error such as a reset counts as
    // closed too.
    if (result == 0 || (result < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

bool ViewerSocketReadableWait(int socket, int timeoutMs) { return ReadableWait(socket, DeadlineAfter(timeoutMs)); }
