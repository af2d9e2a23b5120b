/*
 * Carries bytes to and from a server over one IPv4 TCP socket, either plain or under TLS with a
 * pre-shared key. Connect comes first, TlsStart may follow on the same socket, and from then on
 * Write, ReadableWait and Read pick their path by whether m_Ssl is set. The socket blocks after
 * Connect and turns non-blocking in TlsStart, so the TLS paths wait in poll against a deadline.
 * Connect, TlsStart and Read leave a reason in m_Failure when they fail; Write only returns false.
 */
#include "ViewerConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ViewerSocket.h"

namespace {

constexpr char kPreSharedKeyIdentity[] = "tessaview-viewer";

using Clock = std::chrono::steady_clock;

// Longest a TLS write may wait for the server to take bytes.
constexpr int kWriteLimitMs = 10000;

// Clamped at 0 because poll takes a negative timeout as "wait forever". A deadline that passed 5
// ms ago gives 0, so poll looks once and returns.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// True also when poll reports only an error or hang-up, so the caller's next socket or TLS call
// must find out what happened.
bool SocketWait(int socket, short events, int timeoutMs) {
  for (;;) {
    pollfd entry{socket, events, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

}  // namespace

// PreSharedKeyClientCallback parses the joined text as hex, two digits to a byte: password "1234"
// with the default 32-digit suffix gives 36 digits, an 18-byte key. Text that does not parse gives
// no key, and the handshake fails.
std::string ViewerPreSharedKeyTextGet(const std::string& password, const std::string& suffix) {
  return password + suffix;
}

ViewerConnection::~ViewerConnection() { Close(); }

// Any earlier connection is dropped first, so one object can connect repeatedly. The socket starts
// non-blocking because a blocking connect could not be held to timeoutMs.
bool ViewerConnection::Connect(const std::string& address, uint16_t port, int timeoutMs) {
  Close();
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
    m_Failure = "error";
    return false;
  }
  m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_Socket < 0) {
    m_Failure = "error";
    return false;
  }
  int result = connect(m_Socket, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded. On a
  // time-out result stays -1, so that case is reported as "refused" too.
  if (result != 0 && errno == EINPROGRESS && SocketWait(m_Socket, POLLOUT, timeoutMs)) {
    int error = 0;
    socklen_t length = sizeof(error);
    getsockopt(m_Socket, SOL_SOCKET, SO_ERROR, &error, &length);
    result = error == 0 ? 0 : -1;
  }
  if (result != 0) {
    m_Failure = "refused";
    Close();
    return false;
  }
  // Reads wait in poll; the socket itself blocks so that whole writes go out.
  fcntl(m_Socket, F_SETFL, fcntl(m_Socket, F_GETFL) & ~O_NONBLOCK);
  // Sends small messages at once instead of holding them back to be merged with later ones.
  const int on = 1;
  setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return true;
}

// Needs the socket of a successful Connect. When the handshake fails, m_Ssl is null again, so
// IsEncrypted is false, while the socket and m_Ctx stay until Close.
bool ViewerConnection::TlsStart(const std::string& keyText, int timeoutMs) {
  m_Ctx = SSL_CTX_new(TLS_client_method());
  if (!m_Ctx) {
    m_Failure = "error";
    return false;
  }
  SSL_CTX_set_min_proto_version(m_Ctx, TLS1_2_VERSION);
  SSL_CTX_set_psk_client_callback(m_Ctx, PreSharedKeyClientCallback);
  m_Ssl = SSL_new(m_Ctx);
  if (!m_Ssl) {
    m_Failure = "error";
    return false;
  }
  m_KeyText = keyText;
  // The key callback is static and gets only the SSL object; this pointer leads it back to
  // m_KeyText.
  SSL_set_app_data(m_Ssl, this);
  SSL_set_fd(m_Ssl, m_Socket);
  // TLS runs on a non-blocking socket so that a silent server cannot hold
  // the viewer beyond its limits.
  fcntl(m_Socket, F_SETFL, fcntl(m_Socket, F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool done = false;
  for (;;) {
    const int result = SSL_connect(m_Ssl);
    if (result == 1) {
      done = true;
      break;
    }
    const int error = SSL_get_error(m_Ssl, result);
    // OpenSSL may need to read or write at any handshake step. Every other error is final and maps
    // to 0, which ends the loop.
    short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      m_Failure = "refused";
      break;
    }
    if (!SocketWait(m_Socket, events, MsLeft(deadline))) {
      m_Failure = "timeout";
      break;
    }
  }
  // SSL_get_error also looks at this thread's error queue, so entries left by the handshake could
  // make a later read or write look failed.
  ERR_clear_error();
  // Overwritten before clear(), which resets the length but need not erase the characters.
  OPENSSL_cleanse(m_KeyText.data(), m_KeyText.size());
  m_KeyText.clear();
  if (!done) {
    SSL_free(m_Ssl);
    m_Ssl = nullptr;
  }
  return done;
}

// OpenSSL calls this from within SSL_connect. The return value is the key length in bytes, and 0
// means that there is no key, which fails the handshake.
unsigned int ViewerConnection::PreSharedKeyClientCallback(SSL* ssl, const char*, char* identity,
                                                          unsigned int maxIdentityLength, unsigned char* key,
                                                          unsigned int maxKeyLength) {
  auto* self = static_cast<ViewerConnection*>(SSL_get_app_data(ssl));
  // sizeof counts the terminating zero, which OpenSSL expects in identity, so the check and the
  // copy both include it.
  if (!self || sizeof(kPreSharedKeyIdentity) > maxIdentityLength) return 0;
  std::memcpy(identity, kPreSharedKeyIdentity, sizeof(kPreSharedKeyIdentity));
  long length = 0;
  unsigned char* bytes = self->m_KeyText.empty() ? nullptr : OPENSSL_hexstr2buf(self->m_KeyText.c_str(), &length);
  if (!bytes) return 0;
  unsigned int result = 0;
  // A key longer than OpenSSL's buffer is refused, not cut.
  if (length > 0 && static_cast<unsigned long>(length) <= maxKeyLength) {
    std::memcpy(key, bytes, static_cast<size_t>(length));
    result = static_cast<unsigned int>(length);
  }
  OPENSSL_clear_free(bytes, static_cast<size_t>(length));
  return result;
}

bool ViewerConnection::Write(const void* data, size_t size) {
  if (m_Socket < 0) return false;
  if (!m_Ssl) return ViewerSocketWrite(m_Socket, data, size);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // One deadline covers the whole call, however many waits it takes. After a wait SSL_write is
  // repeated with bytes and size unchanged, as OpenSSL requires for a retry.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteLimitMs);
  while (size > 0) {
    const int written = SSL_write(m_Ssl, bytes, static_cast<int>(size));
    if (written > 0) {
      bytes += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    const int error = SSL_get_error(m_Ssl, written);
    const short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0 || !SocketWait(m_Socket, events, MsLeft(deadline))) return false;
  }
  return true;
}

bool ViewerConnection::ReadableWait(int timeoutMs) {
  if (m_Socket < 0) return false;
  // Bytes that OpenSSL has already decrypted no longer show on the socket; without this test poll
  // could wait for data that is already here.
  if (m_Ssl && SSL_pending(m_Ssl) > 0) return true;
  return ViewerSocketReadableWait(m_Socket, timeoutMs);
}

// The deadline spans all size bytes. Bytes taken before a failure are not put back: if 100 of 128
// arrive before the time-out, the stream stands in the middle of a message.
bool ViewerConnection::Read(void* data, size_t size, int timeoutMs) {
  auto* bytes = static_cast<uint8_t*>(data);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    if (!ReadableWait(MsLeft(deadline))) {
      m_Failure = "timeout";
      return false;
    }
    ssize_t got;
    if (m_Ssl) {
      got = SSL_read(m_Ssl, bytes, static_cast<int>(size));
      // Readable but only part of a record: wait for the rest.
      if (got <= 0 && SSL_get_error(m_Ssl, static_cast<int>(got)) == SSL_ERROR_WANT_READ) continue;
    } else {
      got = recv(m_Socket, bytes, size, 0);
      if (got < 0 && errno == EINTR) continue;
    }
    if (got <= 0) {
      // Zero from recv is the peer's orderly end. Under TLS the peer's close alert counts as
      // "closed" as well.
      m_Failure = got == 0 ? "closed" : "error";
      if (m_Ssl)
        m_Failure = SSL_get_error(m_Ssl, static_cast<int>(got)) == SSL_ERROR_ZERO_RETURN ? "closed" : m_Failure;
      return false;
    }
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void ViewerConnection::ResetClose() {
  if (m_Socket >= 0) {
    // Must be set before close: lingering for zero seconds makes the kernel drop unsent data and
    // send a reset.
    const linger reset{1, 0};
    setsockopt(m_Socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  Close();
}

// SSL_free does not close a descriptor given by SSL_set_fd, so the socket is closed separately.
// Each member is reset, which makes a second call harmless.
void ViewerConnection::Close() {
  if (m_Ssl) {
    SSL_free(m_Ssl);
    m_Ssl = nullptr;
  }
  if (m_Ctx) {
    SSL_CTX_free(m_Ctx);
    m_Ctx = nullptr;
  }
  if (m_Socket >= 0) {
    close(m_Socket);
    m_Socket = -1;
  }
}
