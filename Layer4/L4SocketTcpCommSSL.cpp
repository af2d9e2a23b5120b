/*
 * Runs the server side of a TLS connection over a non-blocking socket. Attach prepares the SSL
 * object, ReceiveIdentification completes the handshake, and the receive and send methods then
 * exchange data. Handshake, reads and writes go through ConnectionRun_, which makes one SSL call
 * under m_SslLock and waits with the lock released, so a receiver waiting for data does not hold
 * up a sender. Detach keeps the SSL object, because another thread may be about to retry its call
 * on it; the destructor frees it.
 */
#include "L4SocketTcpCommSSL.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "L4OpenSSLContext.h"
#include "L4Pipe.h"
#include "L4UtilDebug.h"

namespace {
// Upper bound of one wait, so that a record another call took into the
// connection's buffer is found without new bytes on the socket.
constexpr int kWaitSliceMs = 1000;
}  // namespace

L4SocketTcpCommSSL::L4SocketTcpCommSSL(L4OpenSSLContext* context) : m_pContext(context) {}

L4SocketTcpCommSSL::~L4SocketTcpCommSSL() { ConnectionClose_(); }

bool L4SocketTcpCommSSL::Attach(int socket) {
  // A second socket is refused before a TLS connection replaces the first one's.
  if (SocketGet() != -1) return L4SocketTcpCommBase::Attach(socket);
  // SIGPIPE is ignored process-wide (see the library's one-time initialisation).
  const int flags = fcntl(socket, F_GETFL);
  // On a blocking socket an SSL call could sit in the kernel with m_SslLock held. The base has not
  // taken the socket yet, so failures up to its Attach close it here.
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
    SocketCloseUnattached_(socket);
    return false;
  }
  m_Ssl = m_pContext->ConnectionCreate(socket);
  if (!m_Ssl) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Attach failed! m_pContext->ConnectionCreate\n");
    SocketCloseUnattached_(socket);
    return false;
  }
  // From here the base owns the socket even when this fails, so its destructor closes it; closing
  // it here too would close the number twice.
  if (!L4SocketTcpCommBase::Attach(socket)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Attach failed! L4SocketTcpCommBase::Attach\n");
    return false;
  }
  return true;
}

bool L4SocketTcpCommSSL::Handshake_() {
  if (m_HandshakeDone) return true;
  int error = SSL_ERROR_NONE;
  if (ConnectionRun_([](SSL* ssl) { return SSL_accept(ssl); }, IdentificationDeadlineGet(), -1, error) <= 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ReceiveIdentification failed! SSL_accept Error:%d\n", error);
    return false;
  }
  m_HandshakeDone = true;
  return true;
}

bool L4SocketTcpCommSSL::ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) {
  if (Handshake_()) return L4SocketTcpCommBase::ReceiveIdentification(identificationData);
  // The base ends the connection after its own failures, but it was not reached here.
  IdentificationFailureEnd_();
  return false;
}

void L4SocketTcpCommSSL::Detach() {
  {
    std::lock_guard guard(m_SslLock);
    if (m_Ssl) {
      ERR_clear_error();
      const int result = SSL_shutdown(m_Ssl);
      if (result <= 0)
        L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ConnectionClose_ failed! SSL_shutdown Error:%d\n",
                         SSL_get_error(m_Ssl, result));
    }
  }
  // The TCP shutdown comes last, since after it the TLS closing alert could no longer be sent.
  L4SocketTcpCommBase::Detach();
}

void L4SocketTcpCommSSL::ConnectionClose_() {
  std::lock_guard guard(m_SslLock);
  if (!m_Ssl) return;
  ERR_clear_error();
  const int result = SSL_shutdown(m_Ssl);
  if (result <= 0)
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ConnectionClose_ failed! SSL_shutdown Error:%d\n",
                     SSL_get_error(m_Ssl, result));
  SSL_free(m_Ssl);
  m_Ssl = nullptr;
}

int L4SocketTcpCommSSL::ConnectionRun_(const std::function<int(SSL*)>& operation,
                                       L4AdmissionPlace::Clock::time_point deadline, int stallMs, int& error) {
  int stalledMs = 0;
  for (;;) {
    int result;
    {
      std::lock_guard guard(m_SslLock);
      // SSL_get_error also looks at this thread's error queue, so leftovers are cleared first; it
      // is asked before the lock lets another call change the connection.
      ERR_clear_error();
      result = operation(m_Ssl);
      error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(m_Ssl, result);
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return result;
    int wait = kWaitSliceMs;
    const int left = L4MillisecondsLeft(deadline);
    // Giving up here or below returns the last result, 0 or less, with error still at its WANT
    // code; that is how an abandoned wait shows in the callers' traces.
    if (left == 0) return result;
    if (left > 0) wait = std::min(wait, left);
    // With stallMs 2500, no deadline and a socket that never gets ready, the waits are 1000, 1000
    // and 500 ms, then the call gives up.
    if (stallMs >= 0) wait = std::min(wait, std::max(stallMs - stalledMs, 1));
    const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    const L4WaitResult waited = L4WaitReadyOrWoken(SocketGet(), events, -1, wait);
    if (waited == L4WaitResult::Failed) return result;
    // Readiness starts the count again, so the limit covers one unbroken stall, not the whole
    // operation.
    stalledMs = waited == L4WaitResult::Timeout ? stalledMs + wait : 0;
    if (stallMs >= 0 && stalledMs >= stallMs) return result;
  }
}

// Without a deadline the wait ends with data, an error, or the socket being shut down by Detach or
// IoCancel.
bool L4SocketTcpCommSSL::ReceiveSync(uint8_t* buffer, uint32_t length) {
  return ReceiveBefore_(buffer, length, L4AdmissionPlace::Clock::time_point::max());
}

bool L4SocketTcpCommSSL::ReceiveBefore_(uint8_t* buffer, uint32_t length,
                                        L4AdmissionPlace::Clock::time_point deadline) {
  uint32_t received = 0;
  while (received < length) {
    int error = SSL_ERROR_NONE;
    // One SSL_read yields at most one record, 16384 bytes of data, so a length of 40000 takes at
    // least three rounds. received does not change inside ConnectionRun_, so a retry reads to the
    // same place.
    const int result = ConnectionRun_(
        [&](SSL* ssl) {
          return SSL_read(ssl, buffer + received, static_cast<int>(std::min<uint32_t>(length - received, INT32_MAX)));
        },
        deadline, -1, error);
    if (result <= 0) {
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ReceiveSync failed! SSL_read error %d\n", error);
      return false;
    }
    received += static_cast<uint32_t>(result);
  }
  return true;
}

bool L4SocketTcpCommSSL::ReceiveSync(std::string& text) {
  text.clear();
  char buffer[4096] = {};
  int error = SSL_ERROR_NONE;
  const int result = ConnectionRun_([&](SSL* ssl) { return SSL_read(ssl, buffer, sizeof buffer); },
                                    L4AdmissionPlace::Clock::time_point::max(), -1, error);
  if (result > 0) {
    // The text stops at the first zero byte; if that is the very first byte received, the result
    // is true with an empty text.
    text.assign(buffer, strnlen(buffer, static_cast<size_t>(result)));
    return true;
  }
  L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ReceiveSync failed! SSL_read error %d\n", error);
  L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ReceiveSync failed! ReceiveSync\n");
  return false;
}

// The lock is free between fragments and during waits, so a message stays in one piece only with
// one sender at a time.
bool L4SocketTcpCommSSL::SendSync(const L4TransportFragment* fragments, uint32_t count) {
  for (uint32_t index = 0; index < count; ++index) {
    const L4TransportFragment& fragment = fragments[index];
    if (fragment.length == 0) continue;  // a TLS write of nothing reports an error
    // Without partial writes a positive result means the whole fragment went out;
    // a retry after a wait repeats the same arguments, as the library requires.
    // A peer that lets the socket stay full past the send time-out fails the send.
    int error = SSL_ERROR_NONE;
    const int result =
        ConnectionRun_([&](SSL* ssl) { return SSL_write(ssl, fragment.data, static_cast<int>(fragment.length)); },
                       L4AdmissionPlace::Clock::time_point::max(), SendTimeoutGet(), error);
    if (result <= 0) {
      L4UtilDebugTrace(L4_TRACE_ERROR,
                       L"L4SocketTcpCommSSL::SendSync failed! SSL_write Buffer[%d] count byte:%d error:%d errno:%d\n",
                       static_cast<int>(index), static_cast<int>(fragment.length), error, errno);
      return false;
    }
  }
  return true;
}

// Nothing is queued: it returns when SendSync has finished, so the fragments need not outlive the
// call.
bool L4SocketTcpCommSSL::SendAsync(const L4TransportFragment* fragments, uint32_t count) {
  if (!SendSync(fragments, count)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::SendAsync failed! SendSync\n");
    return false;
  }
  return true;
}
