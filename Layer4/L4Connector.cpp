/*
 * Runs one listening period at a time. Subscribe starts the accept thread and, if asked,
 * discovery; WaitForConnection turns queued sockets into transports for its caller; Unsubscribe
 * stops both threads and closes what is still queued. The waiting thread sleeps on two
 * descriptors, the listener's notification and the exit pipe. Whether a connection becomes plain
 * or TLS is decided when it is handed out, not when it is accepted.
 */
#include "L4Connector.h"

#include <poll.h>
#include <unistd.h>

#include <string>

#include "L4OpenSSLContext.h"
#include "L4SocketTcpCommSSL.h"
#include "L4SocketTcpConnected.h"
#include "L4UtilDebug.h"
#include "PLUtf.h"

L4Connector::L4Connector(L4OpenSSLContext* context) : m_pContext(context) {}

bool L4Connector::Subscribe(uint32_t address, uint16_t port, bool discovery, const uint8_t* reply, uint32_t replySize,
                            const char* request, uint32_t requestLength) {
  L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4Connector::Subscribe\n");
  // Discards an exit request left from an earlier period, which would otherwise end the first wait
  // of this one.
  m_Exit.Drain();
  if (!m_ThreadConnectionListener.Start(address, port)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4Connector::Subscribe m_ThreadConnectionListener.Start failed!\n");
    return false;
  }
  if (!discovery) return true;
  if (!reply || replySize == 0 || !request || requestLength == 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4Connector::Subscribe failed! Invalid discovery parameters\n");
    return false;
  }
  // The listener has to be running by now: with port 0 the number to announce is known only after
  // its start.
  if (!m_ThreadNetDiscovery.Start(address, m_ThreadConnectionListener.PortGet(), reply, replySize, request,
                                  requestLength)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4Connector::Subscribe failed! m_ThreadNetDiscovery.Start\n");
    return false;
  }
  return true;
}

bool L4Connector::Unsubscribe() {
  L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ConnectionEnumerator::Unsubscribe\n");
  m_ThreadNetDiscovery.RequestExit();
  // Discovery is optional, so its thread may never have been started.
  if (m_ThreadNetDiscovery.IsRunning()) m_ThreadNetDiscovery.Join();
  m_ThreadConnectionListener.RequestExit();
  const bool joined = m_ThreadConnectionListener.Join();
  // Follows the join, so that the accept thread no longer adds connections behind the clean-up.
  if (const size_t closed = m_ThreadConnectionListener.PendingConnectionsClose())
    L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ConnectionEnumerator::Unsubscribe closed %zu queued connections\n",
                     closed);
  return joined;
}

// The place moves into the new transport. On null it stays in pending, so that the caller can
// still close the socket through it.
ItsviewCommLayer4TransportInstance* L4Connector::TransportCreate_(PendingConnection& pending) {
  if (!m_pContext || !m_pContext->IsEnabled()) {
    auto* plain = new L4SocketTcpConnected();
    plain->AdmissionPlaceSet(std::move(pending.place));
    return plain;
  }
  // Encryption is required: without a TLS context no connection is served.
  if (!m_pContext->HasContext()) return nullptr;
  auto* encrypted = new L4SocketTcpCommSSL(m_pContext);
  encrypted->AdmissionPlaceSet(std::move(pending.place));
  return encrypted;
}

void L4Connector::Exit() {
  L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ConnectionEnumerator::Exit\n");
  // The signal stays in the pipe until drained, so a request made before the wait begins is not
  // lost.
  m_Exit.Signal();
}

// On true the caller receives the transport and the peer's address; on false *transport is left
// unwritten. Queued connections are handed out before an exit request is noticed, since the pipe
// is looked at only when the queue is empty.
bool L4Connector::WaitForConnection(ItsviewCommLayer4TransportInstance** transport, std::wostream& peer) {
  L4UtilDebugTrace(L4_TRACE_CONNECTOR, L">> L4ConnectionEnumerator::WaitForConnection\n");
  const int notify = m_ThreadConnectionListener.NotifyDescriptorGet();
  if (notify < 0 || m_Exit.ReadDescriptorGet() < 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ConnectionEnumerator::WaitForConnection failed! EventManager.Initialize\n");
    return false;
  }
  bool result = false;
  bool exitRequested = false;
  for (;;) {
    // Drain first, then look at the queue: a connection arriving after the look leaves its
    // notification behind and the wait returns at once. The other way round, the drain could
    // swallow it and the thread would sleep beside a queued connection.
    m_ThreadConnectionListener.NotifyDrain();
    PendingConnection pending{-1, {}, {}};
    if (m_ThreadConnectionListener.PendingConnectionTake(pending)) {
      ItsviewCommLayer4TransportInstance* created = TransportCreate_(pending);
      if (!created) {
        L4UtilDebugTrace(L4_TRACE_ERROR,
                         L"L4ConnectionEnumerator::WaitForConnection failed! Encryption required without a TLS "
                         L"context\n");
        L4AdmissionSocketClose(pending.place.get(), pending.socket);
        // One connection that cannot be served does not end the wait for the others.
        continue;
      }
      if (!created->Attach(pending.socket)) {
        L4UtilDebugTrace(L4_TRACE_ERROR,
                         L"L4ConnectionEnumerator::WaitForConnection failed! pSocketConnected->Attach\n");
        delete created;
        continue;
      }
      std::wstring wide;
      PLUtilUtf8ToWide(pending.addressText, wide);
      peer << wide;
      *transport = created;
      result = true;
      break;
    }
    // Nothing queued: wait for the accept thread's notification or an exit request.
    const L4WaitResult waited = L4WaitReadyOrWoken(notify, POLLIN, m_Exit.ReadDescriptorGet(), -1);
    if (waited == L4WaitResult::Woken) {
      exitRequested = true;
      break;
    }
    if (waited != L4WaitResult::Ready) {
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ConnectionEnumerator::WaitForConnection failed! Unexpected wait result %d\n",
                       -1);
      break;
    }
    L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ConnectionEnumerator::WaitForConnection new connection\n");
  }
  if (exitRequested) {
    L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ConnectionEnumerator::WaitForConnection EXIT REQUESTED\n");
    // Uses the request up, so that the next call waits again; several requests made before this
    // count as one.
    m_Exit.Drain();
  }
  L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"<< L4ConnectionEnumerator::WaitForConnection\n");
  return result;
}
