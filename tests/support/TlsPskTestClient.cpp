/*
 * Plays the client side of one pre-shared-key TLS session for a test. The calls build on each
 * other: Open stores the socket, Handshake wraps it in an SSL object, and Write and Read then use
 * that object, so this order has to be kept. OpenSSL asks for the key during Handshake, through
 * the callback set on the context.
 */
#include "TlsPskTestClient.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "L4Loopback.h"

namespace {

// The key the client presents is the hex text kept as the context's application data.
unsigned int ClientKeyCallback(SSL* ssl, const char*, char* identity, unsigned int maxIdentityLength,
                               unsigned char* key, unsigned int maxKeyLength) {
  snprintf(identity, maxIdentityLength, "%s", "any-viewer");
  long length = 0;
  const auto* keyText = static_cast<const std::string*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  unsigned char* bytes = OPENSSL_hexstr2buf(keyText->c_str(), &length);
  // A null result means the text is not valid hex, and a key larger than OpenSSL's buffer must not
  // be copied. Returning 0 tells OpenSSL there is no key, so the handshake fails.
  if (!bytes || static_cast<unsigned long>(length) > maxKeyLength) {
    OPENSSL_free(bytes);
    return 0;
  }
  memcpy(key, bytes, static_cast<size_t>(length));
  OPENSSL_free(bytes);
  return static_cast<unsigned int>(length);
}

}  // namespace

TlsTestClient::TlsTestClient(const std::string& keyText, TlsVersions versions, const char* cipherList)
    : m_KeyText(keyText) {
  m_Ctx = SSL_CTX_new(TLS_client_method());
  // The context stores only this pointer. It must point to the member, which outlives the context,
  // and not to the caller's string.
  SSL_CTX_set_app_data(m_Ctx, &m_KeyText);
  SSL_CTX_set_security_level(m_Ctx, 0);  // lets the client offer the old versions that are to be refused
  SSL_CTX_set_min_proto_version(m_Ctx, versions.minimum);
  SSL_CTX_set_max_proto_version(m_Ctx, versions.maximum);
  if (cipherList) SSL_CTX_set_cipher_list(m_Ctx, cipherList);
  SSL_CTX_set_psk_client_callback(m_Ctx, ClientKeyCallback);
}

TlsTestClient::~TlsTestClient() {
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the socket
  // needs its own close.
  if (m_Ssl) SSL_free(m_Ssl);
  SSL_CTX_free(m_Ctx);
  if (m_Socket >= 0) close(m_Socket);
}

bool TlsTestClient::Open(uint16_t port) {
  m_Socket = L4TestConnect(port);
  return m_Socket >= 0;
}

bool TlsTestClient::Handshake() {
  m_Ssl = SSL_new(m_Ctx);
  SSL_set_fd(m_Ssl, m_Socket);
  return SSL_connect(m_Ssl) == 1;
}

bool TlsTestClient::Write(const void* data, size_t length) {
  return SSL_write(m_Ssl, data, static_cast<int>(length)) > 0;
}

bool TlsTestClient::Read(void* data, size_t length) {
  auto* bytes = static_cast<uint8_t*>(data);
  // SSL_read may return fewer bytes than asked: with 10 wanted and 4 received, the next round asks
  // for the remaining 6.
  while (length > 0) {
    const int got = SSL_read(m_Ssl, bytes, static_cast<int>(length));
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}
