#include "L4SocketTcpCommSSL.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "L4OpenSSLContext.h"
#include "L4Pipe.h"
#include "L4UtilDebug.h"

namespace {
// Upper bound of one wait, so that a record another call took into the
// connection's buffer is found without new bytes on the socket.
constexpr int kWaitSliceMs = 1000;
}  // namespace

L4SocketTcpCommSSL::L4SocketTcpCommSSL(L4OpenSSLContext* context, int cancelDescriptor)
    : m_pContext(context), m_CancelDescriptor(cancelDescriptor) {}

L4SocketTcpCommSSL::~L4SocketTcpCommSSL() { ConnectionClose_(); }

bool L4SocketTcpCommSSL::Attach(int socket) {
  // SIGPIPE is ignored process-wide (see the library's one-time initialisation).
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(socket);
    return false;
  }
  m_Ssl = m_pContext->ConnectionCreate(socket);
  if (!m_Ssl) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Attach failed! m_pContext->ConnectionCreate\n");
    close(socket);
    return false;
  }
  int error = SSL_ERROR_NONE;
  const int limit = static_cast<int>(std::min<uint32_t>(m_pContext->HandshakeTimeLimitGet(), INT32_MAX));
  if (ConnectionRun_(
          socket, [](SSL* ssl) { return SSL_accept(ssl); }, limit, error) <= 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Attach failed! SSL_accept Error:%d\n", error);
    ConnectionClose_();
    close(socket);
    return false;
  }
  if (!L4SocketTcpCommBase::Attach(socket)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Attach failed! L4SocketTcpCommBase::Attach\n");
    return false;
  }
  return true;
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

int L4SocketTcpCommSSL::ConnectionRun_(int socket, const std::function<int(SSL*)>& operation, int limitMs, int& error) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int result;
    {
      std::lock_guard guard(m_SslLock);
      ERR_clear_error();
      result = operation(m_Ssl);
      error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(m_Ssl, result);
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return result;
    int wait = kWaitSliceMs;
    if (limitMs >= 0) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (elapsed >= limitMs) return result;
      wait = std::min<int>(wait, limitMs - static_cast<int>(elapsed));
    }
    const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    const L4WaitResult waited = L4WaitReadyOrWoken(socket, events, m_CancelDescriptor, wait);
    if (waited == L4WaitResult::Woken || waited == L4WaitResult::Failed) return result;
  }
}

bool L4SocketTcpCommSSL::ReceiveSync(uint8_t* buffer, uint32_t length) {
  uint32_t received = 0;
  while (received < length) {
    int error = SSL_ERROR_NONE;
    const int result = ConnectionRun_(
        SocketGet(),
        [&](SSL* ssl) {
          return SSL_read(ssl, buffer + received, static_cast<int>(std::min<uint32_t>(length - received, INT32_MAX)));
        },
        -1, error);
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
  const int result = ConnectionRun_(
      SocketGet(), [&](SSL* ssl) { return SSL_read(ssl, buffer, sizeof buffer); }, -1, error);
  if (result > 0) {
    text.assign(buffer, strnlen(buffer, static_cast<size_t>(result)));
    return true;
  }
  L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ReceiveSync failed! SSL_read error %d\n", error);
  L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::ReceiveSync failed! ReceiveSync\n");
  return false;
}

bool L4SocketTcpCommSSL::SendSync(const L4TransportFragment* fragments, uint32_t count) {
  for (uint32_t index = 0; index < count; ++index) {
    const L4TransportFragment& fragment = fragments[index];
    if (fragment.length == 0) continue;  // a TLS write of nothing reports an error
    // Without partial writes a positive result means the whole fragment went out;
    // a retry after a wait repeats the same arguments, as the library requires.
    int error = SSL_ERROR_NONE;
    const int result = ConnectionRun_(
        SocketGet(), [&](SSL* ssl) { return SSL_write(ssl, fragment.data, static_cast<int>(fragment.length)); },
        SendTimeoutGet(), error);
    if (result <= 0) {
      L4UtilDebugTrace(L4_TRACE_ERROR,
                       L"L4SocketTcpCommSSL::SendSync failed! SSL_write Buffer[%d] count byte:%d error:%d errno:%d\n",
                       static_cast<int>(index), static_cast<int>(fragment.length), error, errno);
      return false;
    }
  }
  return true;
}

bool L4SocketTcpCommSSL::SendAsync(const L4TransportFragment* fragments, uint32_t count) {
  if (!SendSync(fragments, count)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::SendAsync failed! SendSync\n");
    return false;
  }
  return true;
}
