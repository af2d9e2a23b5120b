/*
 * Moves bytes over a plain TCP socket with recv and the L4SocketSendAll helper. Nothing here makes
 * the socket non-blocking, so ordinary receives wait in the kernel; reads with a deadline, as the
 * identification uses them, wait for readiness first and then receive without blocking. Sends go
 * out fragment by fragment and stop at the first failure, so after a false result part of a
 * message may already have gone out.
 */
#include "L4SocketTcpConnected.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "L4Pipe.h"
#include "L4SocketUtil.h"
#include "L4UtilDebug.h"
#include "PLUNetwork.h"

namespace {

// This is 262144 bytes, and SendBufferSizeSet(-1) returns to it. Linux limits the request to
// net.core.wmem_max and doubles what it accepts, so reading the option back gives another number.
constexpr uint32_t kSendBufferSizeDefault = 0x40000;

// Position decides which text goes with which failure, so keep the order of the fields in
// L4SocketTcpTexts.
constexpr L4SocketTcpTexts kTexts{
    L"L4SocketTcpConnected::~L4SocketTcpConnected close failed! %d\n",
    L"L4SocketTcpConnected::Attach failed! -1 != m_Socket\n",
    L"L4SocketTcpConnected::Attach setsockopt TCP_NODELAY failed! %d\n",
    L"L4SocketTcpConnected::Detach failed! -1 == m_Socket\n",
    L"L4SocketTcpConnected::Detach shutdown failed! %d\n",
    L"L4SocketTcpConnected::SendBufferSizeSet setsockopt SO_SNDBUF failed! %d\n",
    L"L4SocketTcpConnected::SendTimeoutSet setsockopt SO_SNDTIMEO failed! %d\n",
    L"L4SocketTcpConnected::IoCancel failed! -1 == m_Socket\n",
    L"L4SocketTcpConnected::IoCancel failed! CancelIoEx Error:%d\n",
    L"L4SocketTcpConnected::ReceiveIdentification failed! Invalid parameter\n",
    L"L4SocketTcpConnected::ReceiveIdentification ReceiveSynchronous (1) failed!\n",
    L"L4SocketTcpConnected::ReceiveIdentification failed! pIdentificationData->IsHeaderValid\n",
    L"L4SocketTcpConnected::ReceiveIdentification ReceiveSynchronous (4) failed!\n"};

}  // namespace

// The kind is settled by ConnectionKindDetermine_ once the identification header has arrived; a
// determined kind given to the other constructor is kept.
L4SocketTcpConnected::L4SocketTcpConnected() : L4SocketTcpConnected(L4ConnectionKindUndetermined) {}

L4SocketTcpConnected::L4SocketTcpConnected(uint32_t connectionKind)
    : L4SocketTcp(kTexts, kSendBufferSizeDefault, connectionKind) {}

// Only reads sendBufferSizeDefault, so the constructor's value stays the default.
bool L4SocketTcpConnected::SendBufferAttach_(int socket, uint32_t& sendBufferSizeDefault) {
  return L4UtilTraceOnFailure(
      L4SocketIntOptionSet(socket, SOL_SOCKET, SO_SNDBUF, static_cast<int>(sendBufferSizeDefault)),
      L"L4SocketTcpConnected::Attach setsockopt SO_SNDBUF failed with default value! %d\n");
}

uint32_t L4SocketTcpConnected::ConnectionKindDetermine_() {
  return PLUNetworkIsInterfaceTypeEthernet(SocketGet()) ? L4ConnectionKindTcpEthernet : L4ConnectionKindTcp;
}

bool L4SocketTcpConnected::ReceiveSynchronous(uint8_t* buffer, uint32_t length) {
  return ReceiveBefore_(buffer, length, L4AdmissionPlace::Clock::time_point::max());
}

// The deadline covers the whole length, not each receive. If 8 bytes arrive as 5 and 3, the second
// recv asks for 3 at buffer + 5. A length of 0 succeeds at once.
bool L4SocketTcpConnected::ReceiveBefore_(uint8_t* buffer, uint32_t length,
                                          L4AdmissionPlace::Clock::time_point deadline) {
  size_t received = 0;
  while (received < length) {
    int flags = 0;
    const int left = L4MillisecondsLeft(deadline);
    // A negative value means no deadline: the wait is skipped and recv may block.
    if (left >= 0) {
      if (left == 0) {
        L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::ReceiveIdentification failed! Time-out\n");
        return false;
      }
      // A time-out goes round again, and once left is 0 the failure is traced. A failed wait falls
      // through, so that recv reports the socket's error.
      if (L4WaitReadyOrWoken(SocketGet(), POLLIN, -1, left) == L4WaitResult::Timeout) continue;
      // Readiness can be gone by the time recv runs; without this flag the call could then block
      // past the deadline.
      flags = MSG_DONTWAIT;
    }
    const ssize_t result = recv(SocketGet(), buffer + received, length - received, flags);
    // EAGAIN is an ordinary retry only when MSG_DONTWAIT was passed; without a deadline it ends
    // the read as an error.
    if (result < 0 && (errno == EINTR || (flags != 0 && errno == EAGAIN))) continue;
    if (result < 0) {
      const int error = errno;
      L4UtilDebugTrace(L4_TRACE_ERROR,
                       L"L4SocketTcpConnected::PrivateReceiveSynchronous recv failed! errno: %d (%s) "
                       L"CountByteReceivedPartial: %zd\n",
                       error, strerror(error), static_cast<ssize_t>(received));
      return false;
    }
    if (result == 0) return false;  // peer closed
    received += static_cast<size_t>(result);
  }
  return true;
}

bool L4SocketTcpConnected::SendSynchronous(const L4TransportFragment* fragments, uint32_t count) {
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpConnected::SendSynchronous\n");
  for (uint32_t index = 0; index < count; ++index) {
    // A short send is continued: a message must never be cut between header and payload.
    size_t sent = 0;
    // The error comes back as a value, 0 for success; EIO is traced as a send that stopped short,
    // with sent as the bytes that went out.
    const int error = L4SocketSendAll(SocketGet(), fragments[index].data, fragments[index].length, sent);
    if (error == EIO) {
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::SendAsynchronous incomplete send: %zu/%zu bytes.\n",
                       sent, static_cast<size_t>(fragments[index].length));
    } else if (error != 0) {
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::SendAsynchronous send failed! errno: %d (%s)\n", error,
                       strerror(error));
    }
    if (error != 0) {
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::SendSynchronous PrivateSendSynchronous failed!\n");
      return false;
    }
  }
  return true;
}

bool L4SocketTcpConnected::ReceiveSynchronous(std::string& text) {
  text.clear();
  char buffer[4096] = {};
  // One recv returns what has arrived so far, so the text may be part of a message or several at
  // once; zero bytes are kept.
  const ssize_t result = recv(SocketGet(), buffer, sizeof buffer, 0);
  if (result > 0) {
    text.assign(buffer, static_cast<size_t>(result));
    return true;
  }
  if (result == 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR,
                     L"L4SocketTcpConnected::ReceiveSynchronous failed! Connection closed terminating...\n");
    return false;
  }
  const int error = errno;
  perror("recv failed");
  L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::ReceiveSynchronous recv failed! Error: %s\n",
                   strerror(error));
  return false;
}

bool L4SocketTcpConnected::SendAsynchronous(const L4TransportFragment* fragments, uint32_t count) {
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpConnected::SendAsynchronous\n");
  if (!PrivateSendAsynchronous(fragments, count)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::SendAsynchronous PrivateSendAsynchronous failed!\n");
    return false;
  }
  return true;
}

bool L4SocketTcpConnected::PrivateSendAsynchronous(const L4TransportFragment* fragments, uint32_t count) {
  size_t total = 0;
  for (uint32_t index = 0; index < count; ++index) {
    size_t sent = 0;
    const int error = L4SocketSendAll(SocketGet(), fragments[index].data, fragments[index].length, sent);
    // A blocking socket reports EAGAIN too, when its SO_SNDTIMEO limit runs out. Fragments before
    // this one have already been sent.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpConnected::PrivateSendAsynchronous send would block\n");
      return false;
    }
    if (error != 0) {
      // perror takes its text from errno, while the helper's code came back as a value.
      errno = error;
      perror("send failed");
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::PrivateSendAsynchronous send failed with error\n");
      return false;
    }
    total += sent;
  }
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpConnected::PrivateSendAsynchronous sent %zu bytes\n", total);
  return true;
}

bool L4SocketTcpConnected::IsOperationComplete(bool wait) {
  // poll instead of select: descriptors above FD_SETSIZE must work too.
  const L4WaitResult result = L4WaitReadyOrWoken(SocketGet(), POLLOUT, -1, wait ? 5000 : -1);
  // Ready means that the send buffer has room, not that earlier data has reached the peer.
  if (result == L4WaitResult::Ready) {
    L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpConnected::IsOperationComplete - Socket ready for writing.\n");
    return true;
  }
  // Comes only when wait is true, since -1 sets no limit.
  if (result == L4WaitResult::Timeout) {
    L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpConnected::IsOperationComplete - Timeout occurred.\n");
    return false;
  }
  // No wake descriptor was passed, so Woken does not occur and Failed is what remains.
  perror("select failed");
  L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpConnected::IsOperationComplete - select failed.\n");
  return false;
}
