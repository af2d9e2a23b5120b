/*
 * Holds one TCP socket from Attach to the destructor and runs the identification exchange over it.
 * Reading bytes, the default send buffer and the connection kind come from virtual methods of the
 * subclass, so one sequence serves plain and TLS connections. Ending a connection and closing its
 * descriptor are separate steps: Detach, IoCancel and a failed identification shut the socket
 * down, and the number stays in m_Socket until destruction.
 */
#include "L4SocketTcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "ItsviewCommLayer4IdentificationData.h"
#include "L4SocketUtil.h"
#include "L4UtilDebug.h"

L4SocketTcp::L4SocketTcp(const L4SocketTcpTexts& texts, uint32_t sendBufferSizeDefault, uint32_t connectionKind)
    : m_Texts(texts), m_SendBufferSizeDefault(sendBufferSizeDefault), m_ConnectionKind(connectionKind) {}

L4SocketTcp::~L4SocketTcp() {
  if (m_Socket != -1) L4UtilTraceOnFailure(L4AdmissionSocketClose(m_pPlace.get(), m_Socket) == 0, m_Texts.closeFailed);
  m_Socket = -1;
}

bool L4SocketTcp::Attach(int socket) {
  if (m_Socket != -1) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.attachAttached);
    return false;
  }
  // Stored before the options are set: if one fails, Detach shuts the socket down and the
  // destructor still closes it.
  m_Socket = socket;
  // Linux has no per-socket SIGPIPE switch: sends pass MSG_NOSIGNAL, and the
  // one-time initialisation ignores the signal.
  if (!SendBufferAttach_(m_Socket, m_SendBufferSizeDefault) ||
      !L4UtilTraceOnFailure(L4SocketIntOptionSet(m_Socket, IPPROTO_TCP, TCP_NODELAY, 1), m_Texts.attachNoDelayFailed)) {
    Detach();
    return false;
  }
  return true;
}

void L4SocketTcp::Detach() {
  if (m_Socket == -1) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.detachWithoutSocket);
    return;
  }
  // m_Socket keeps its number because another thread may still be waiting on it; shutdown wakes
  // that thread, while close would free the number for reuse.
  L4UtilTraceOnFailure(shutdown(m_Socket, SHUT_RDWR) == 0, m_Texts.detachShutdownFailed);
}

bool L4SocketTcp::SendBufferSizeSet(int32_t size) {
  const int value = size == -1 ? static_cast<int>(m_SendBufferSizeDefault) : size;
  return L4UtilTraceOnFailure(L4SocketIntOptionSet(m_Socket, SOL_SOCKET, SO_SNDBUF, value),
                              m_Texts.sendBufferSizeSetFailed);
}

bool L4SocketTcp::SendTimeoutSet(int32_t value) {
  return L4UtilTraceOnFailure(L4SocketSendTimeoutSet(m_Socket, value), m_Texts.sendTimeoutSetFailed);
}

bool L4SocketTcp::ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) {
  if (IdentificationReceive_(identificationData)) return true;
  IdentificationFailureEnd_();
  return false;
}

bool L4SocketTcp::IdentificationReceive_(ItsviewCommLayer4IdentificationData* identificationData) {
  if (!identificationData) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.identificationInvalidParameter);
    return false;
  }
  // Taken once for both reads: if the header uses 4 of 10 seconds, the payload has 6 left.
  const auto deadline = IdentificationDeadlineGet();
  if (!ReceiveBefore_(identificationData->HeaderGet(), identificationData->HeaderSizeGet(), deadline)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.identificationHeaderReceiveFailed);
    return false;
  }
  if (m_ConnectionKind == L4ConnectionKindUndetermined) m_ConnectionKind = ConnectionKindDetermine_();
  if (!identificationData->IsHeaderValid()) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.identificationHeaderInvalid);
    return false;
  }
  // The payload size is used only after IsHeaderValid has accepted the header, as it decides how
  // many bytes are read into the payload buffer.
  if (!ReceiveBefore_(identificationData->PayloadGet(), identificationData->PayloadSizeGet(), deadline)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.identificationPayloadReceiveFailed);
    return false;
  }
  return true;
}

void L4SocketTcp::IdentificationFailureEnd_() {
  if (m_Socket != -1) shutdown(m_Socket, SHUT_RDWR);
}

void L4SocketTcp::IoCancel(bool receiveOnly) {
  if (m_Socket == -1) {
    L4UtilDebugTrace(L4_TRACE_ERROR, m_Texts.ioCancelWithoutSocket);
    return;
  }
  // SHUT_RD ends a blocked receive and leaves sending possible; SHUT_RDWR ends both directions.
  L4UtilTraceOnFailure(shutdown(m_Socket, receiveOnly ? SHUT_RD : SHUT_RDWR) == 0, m_Texts.ioCancelShutdownFailed);
}
