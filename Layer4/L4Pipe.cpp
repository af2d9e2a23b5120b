/*
 * Lets one thread wake another out of poll: a written byte keeps the pipe readable until it is
 * drained.
 */
#include "L4Pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

L4Pipe::L4Pipe() {
  int ends[2];
  // Non-blocking, so that Drain stops at an empty pipe and Signal does not hang on a full one,
  // which is readable anyway.
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    m_Read = ends[0];
    m_Write = ends[1];
  }
}

L4Pipe::~L4Pipe() {
  if (m_Read >= 0) close(m_Read);
  if (m_Write >= 0) close(m_Write);
}

void L4Pipe::Signal() {
  const uint8_t byte = 1;
  [[maybe_unused]] ssize_t written = write(m_Write, &byte, 1);
}

void L4Pipe::Drain() {
  uint8_t byte;
  while (read(m_Read, &byte, 1) > 0) {
  }
}

void L4ExitRequest::Clear() {
  m_Pipe.Drain();
  m_Raised.store(false);
}

void L4ExitRequest::Raise() {
  // The flag goes up before the byte, so a woken thread finds it set.
  m_Raised.store(true);
  m_Pipe.Signal();
}

bool L4ExitRequest::Await(int milliseconds) {
  return L4WaitReadyOrWoken(-1, 0, DescriptorGet(), milliseconds) != L4WaitResult::Timeout || IsRaised();
}

L4WaitResult L4WaitReadyOrWoken(int descriptor, short events, int wake, int timeoutMs) {
  // poll ignores entries whose descriptor is negative.
  pollfd entries[2] = {{descriptor, events, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int result = poll(entries, 2, timeoutMs);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return L4WaitResult::Failed;
    if (result == 0) return L4WaitResult::Timeout;
    // Checked first: a wake wins over a ready descriptor.
    if (entries[1].revents != 0) return L4WaitResult::Woken;
    return L4WaitResult::Ready;
  }
}
