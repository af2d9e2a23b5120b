/*
 * Joins the common TCP socket handling to subclasses that move the bytes themselves. The
 * synchronous and asynchronous entry points hand their arguments to the subclass's ReceiveSync,
 * SendSync or SendAsync, and the send ones trace a failure. The default send-buffer size is read
 * from the socket during Attach instead of being imposed on it.
 */
#include "L4SocketTcpCommBase.h"

#include <sys/socket.h>

#include <cerrno>

#include "L4UtilDebug.h"

namespace {

// Matched to the fields of L4SocketTcpTexts by position alone; all have the same type, so a
// swapped pair would compile and trace the wrong text. The base keeps a reference, so the table
// needs static lifetime.
constexpr L4SocketTcpTexts kTexts{
    L"L4SocketTcpCommBase::~L4SocketTcpCommBase closesocket failed! %d\n",
    L"L4SocketTcpCommBase::Attach failed! INVALID_SOCKET != m_Socket\n",
    L"L4SocketTcpCommBase::Attach setsockopt TCP_NODELAY failed! %d\n",
    L"L4SocketTcpCommBase::Detach failed! INVALID_SOCKET == m_Socket\n",
    L"L4SocketTcpCommBase::Detach shutdown failed! %d\n",
    L"L4SocketTcpCommBase::SendBufferSizeSet setsockopt SO_SNDBUF failed! %d\n",
    L"L4SocketTcpCommBase::SendTimeoutSet setsockopt SO_SNDTIMEO failed! %d\n",
    L"L4SocketTcpCommBase::IoCancel failed! INVALID_SOCKET == m_Socket\n",
    L"L4SocketTcpCommBase::IoCancel shutdown failed! %d\n",
    L"L4SocketTcpCommBase::ReceiveIdentification failed! Invalid parameter\n",
    L"L4SocketTcpCommBase::ReceiveIdentification ReceiveSynchronous (1) failed!\n",
    L"L4SocketTcpCommBase::ReceiveIdentification failed! pIdentificationData->IsHeaderValid\n",
    L"L4SocketTcpCommBase::ReceiveIdentification ReceiveSynchronous (4) failed!\n"};

}  // namespace

// The default size of 0 stands only until Attach has SendBufferAttach_ read the real one.
L4SocketTcpCommBase::L4SocketTcpCommBase() : L4SocketTcp(kTexts, 0, L4ConnectionKindUndetermined) {}

// On failure sendBufferSizeDefault is left unchanged. For example, a reported 87040 is kept as
// 43520, and setting 43520 makes Linux report 87040 again.
bool L4SocketTcpCommBase::SendBufferAttach_(int socket, uint32_t& sendBufferSizeDefault) {
  int size = 0;
  socklen_t sizeLength = sizeof size;
  if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &sizeLength) != 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::Attach getsockopt SO_SNDBUF failed! %d\n", errno);
    return false;
  }
  // Linux reports twice the size that was set (its bookkeeping share): keep
  // the size that sets the buffer back to what it is now.
  sendBufferSizeDefault = static_cast<uint32_t>(size) / 2;
  return true;
}

bool L4SocketTcpCommBase::SendTimeoutSet(int32_t value) {
  // The limit is stored only once the socket option is accepted: 3000 stays 3000, while 0 and
  // negative values become -1, no limit.
  if (!L4SocketTcp::SendTimeoutSet(value)) return false;
  // The socket is non-blocking, so the writer applies the limit to its own waits.
  m_SendTimeoutMs.store(value > 0 ? value : -1);
  return true;
}

bool L4SocketTcpCommBase::ReceiveSynchronous(uint8_t* buffer, uint32_t length) { return ReceiveSync(buffer, length); }

bool L4SocketTcpCommBase::SendSynchronous(const L4TransportFragment* fragments, uint32_t count) {
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpCommBase::SendSynchronous\n");
  if (!SendSync(fragments, count)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::SendSynchronous SendSync failed!\n");
    return false;
  }
  return true;
}

bool L4SocketTcpCommBase::SendAsynchronous(const L4TransportFragment* fragments, uint32_t count) {
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpCommBase::SendAsynchronous\n");
  if (!SendAsync(fragments, count)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::SendAsynchronous SendAsync failed!\n");
    return false;
  }
  return true;
}
