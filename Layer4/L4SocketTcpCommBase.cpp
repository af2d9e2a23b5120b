#include "L4SocketTcpCommBase.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "L4IdentificationReceive.h"
#include "L4SocketUtil.h"
#include "L4UtilDebug.h"

L4SocketTcpCommBase::~L4SocketTcpCommBase() {
  if (m_Socket != -1)
    L4UtilTraceOnFailure(close(m_Socket) == 0, L"L4SocketTcpCommBase::~L4SocketTcpCommBase closesocket failed! %d\n");
  m_Socket = -1;
}

bool L4SocketTcpCommBase::Attach(int socket) {
  if (m_Socket != -1) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::Attach failed! INVALID_SOCKET != m_Socket\n");
    return false;
  }
  m_Socket = socket;
  int size = 0;
  socklen_t sizeLength = sizeof size;
  if (getsockopt(m_Socket, SOL_SOCKET, SO_SNDBUF, &size, &sizeLength) != 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::Attach getsockopt SO_SNDBUF failed! %d\n", errno);
    Detach();
    return false;
  }
  m_SendBufferSizeDefault = static_cast<uint32_t>(size);
  if (!L4UtilTraceOnFailure(L4SocketIntOptionSet(m_Socket, IPPROTO_TCP, TCP_NODELAY, 1),
                            L"L4SocketTcpCommBase::Attach setsockopt TCP_NODELAY failed! %d\n")) {
    Detach();
    return false;
  }
  return true;
}

void L4SocketTcpCommBase::Detach() {
  if (m_Socket == -1) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::Detach failed! INVALID_SOCKET == m_Socket\n");
    return;
  }
  L4UtilTraceOnFailure(shutdown(m_Socket, SHUT_RDWR) == 0, L"L4SocketTcpCommBase::Detach shutdown failed! %d\n");
}

bool L4SocketTcpCommBase::SendBufferSizeSet(int32_t size) {
  const int value = size == -1 ? static_cast<int>(m_SendBufferSizeDefault) : size;
  return L4UtilTraceOnFailure(L4SocketIntOptionSet(m_Socket, SOL_SOCKET, SO_SNDBUF, value),
                              L"L4SocketTcpCommBase::SendBufferSizeSet setsockopt SO_SNDBUF failed! %d\n");
}

bool L4SocketTcpCommBase::SendTimeoutSet(int32_t value) {
  if (!L4UtilTraceOnFailure(L4SocketSendTimeoutSet(m_Socket, value),
                            L"L4SocketTcpCommBase::SendTimeoutSet setsockopt SO_SNDTIMEO failed! %d\n"))
    return false;
  // The socket is non-blocking, so the writer applies the limit to its own waits.
  m_SendTimeoutMs.store(value > 0 ? value : -1);
  return true;
}

bool L4SocketTcpCommBase::ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) {
  static constexpr L4IdentificationTexts kTexts{
      L"L4SocketTcpCommBase::ReceiveIdentification failed! Invalid parameter\n",
      L"L4SocketTcpCommBase::ReceiveIdentification ReceiveSynchronous (1) failed!\n",
      L"L4SocketTcpCommBase::ReceiveIdentification failed! pIdentificationData->IsHeaderValid\n",
      L"L4SocketTcpCommBase::ReceiveIdentification ReceiveSynchronous (4) failed!\n"};
  return L4IdentificationReceive(
      identificationData, kTexts,
      [this](uint8_t* buffer, uint32_t length, L4AdmissionTicket::Clock::time_point deadline) {
        return ReceiveSyncBefore(buffer, length, deadline);
      },
      [this] {
        if (m_ConnectionKind == L4ConnectionKindUndetermined) m_ConnectionKind = L4ConnectionKindTcp;
      },
      m_Ticket);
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

void L4SocketTcpCommBase::IoCancel(bool receiveOnly) {
  if (m_Socket == -1) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::IoCancel failed! INVALID_SOCKET == m_Socket\n");
    return;
  }
  L4UtilTraceOnFailure(shutdown(m_Socket, receiveOnly ? SHUT_RD : SHUT_RDWR) == 0,
                       L"L4SocketTcpCommBase::IoCancel shutdown failed! %d\n");
}

bool L4SocketTcpCommBase::SendAsynchronous(const L4TransportFragment* fragments, uint32_t count) {
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4SocketTcpCommBase::SendAsynchronous\n");
  if (!SendAsync(fragments, count)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommBase::SendAsynchronous SendAsync failed!\n");
    return false;
  }
  return true;
}
