/*
 * Holds the TLS server context and supplies the pre-shared key during handshakes. EncryptionSet is
 * the entry for settings: it creates the context on first use, then applies pipelines, key and
 * hint; ConnectionCreate afterwards derives one connection per socket. The key lives outside the
 * context under its own lock, and each handshake works on a copy, so a key change needs no new
 * context.
 */
#include "L4OpenSSLContext.h"

#include <openssl/crypto.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "L4UtilDebug.h"

namespace {

// The pre-shared key as hex text, shared by every context of the process. The
// lock lets a new key replace the old one while a handshake reads it.
std::mutex g_KeyLock;
std::string g_KeyText;

void KeyTextReplace(const char* keyText) {
  std::lock_guard guard(g_KeyLock);
  // Wiped before the assignment, which may free the old buffer with the key still readable in it.
  // A null key text leaves no key.
  OPENSSL_cleanse(g_KeyText.data(), g_KeyText.size());
  g_KeyText.assign(keyText ? keyText : "");
}

std::string KeyTextCopy() {
  std::lock_guard guard(g_KeyLock);
  return g_KeyText;
}

}  // namespace

// Initialises the TLS library once before main.
class UTILSocketOneTimeInitializationGlobal {
 public:
  UTILSocketOneTimeInitializationGlobal() {
    if (OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) == 0)
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Init failed! OPENSSL_init_crypto\n");
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) == 0)
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4SocketTcpCommSSL::Init failed! OPENSSL_init_ssl\n");
    // The TLS library writes to its sockets without MSG_NOSIGNAL and Linux has no
    // per-socket switch: a peer that resets the connection must not end the process.
    signal(SIGPIPE, SIG_IGN);
  }
  virtual ~UTILSocketOneTimeInitializationGlobal() = default;
};

static UTILSocketOneTimeInitializationGlobal g_UTILSocketOneTimeInitializationGlobal;

// SSL_CTX_free accepts null, so a context that was never created needs no check.
L4OpenSSLContext::~L4OpenSSLContext() { SSL_CTX_free(m_Ctx); }

// Expects that no context exists yet, which EncryptionSet checks. With the three versions below
// switched off, TLS 1.2 and later remain.
bool L4OpenSSLContext::Create() {
  m_Ctx = SSL_CTX_new(TLS_server_method());
  if (!m_Ctx) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::Create failed! SSL context cannot be created\n");
    return false;
  }
  // The call returns the resulting option bits, so the test shows whether the bit was taken. A
  // miss is traced but does not fail the creation.
  if ((SSL_CTX_set_options(m_Ctx, SSL_OP_NO_SSLv3) & SSL_OP_NO_SSLv3) == 0)
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::Create disabling SSLV3 failed!\n");
  if ((SSL_CTX_set_options(m_Ctx, SSL_OP_NO_TLSv1) & SSL_OP_NO_TLSv1) == 0)
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::Create disabling TLSV1 failed!\n");
  if ((SSL_CTX_set_options(m_Ctx, SSL_OP_NO_TLSv1_1) & SSL_OP_NO_TLSv1_1) == 0)
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::Create disabling TLSV1.1 failed!\n");
  // A renegotiation would make a write wait for reads that the receiver thread
  // takes from the same connection.
  SSL_CTX_set_options(m_Ctx, SSL_OP_NO_RENEGOTIATION);
  return true;
}

SSL* L4OpenSSLContext::ConnectionCreate(int socket) {
  if (!m_Ctx) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::ConnectionCreate failed! m_Ctx = NULL\n");
    return nullptr;
  }
  SSL* connection = SSL_new(m_Ctx);
  if (!connection) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::ConnectionCreate failed! SSL_new\n");
    return nullptr;
  }
  const int result = SSL_set_fd(connection, socket);
  if (result == 0) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::ConnectionCreate failed! SSL_set_fd Error:%d\n",
                     SSL_get_error(connection, result));
    // Frees only the connection object; the socket remains the caller's to close.
    SSL_free(connection);
    return nullptr;
  }
  return connection;
}

void L4OpenSSLContext::MaxPipelinesSet(int32_t count) {
  if (!m_Ctx) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::MaxPipelinesSet failed! m_Ctx = NULL\n");
    return;
  }
  L4UtilDebugTrace(L4_TRACE_DETAIL, L"L4OpenSSLContext::MaxPipelinesSet CountPipelines requested:%d\n", count);
  const long result = SSL_CTX_set_max_pipelines(m_Ctx, count);
  // A refused count is only traced, and EncryptionSet carries on with the setting the context had.
  if (result != 1)
    L4UtilDebugTrace(L4_TRACE_ERROR,
                     L"L4OpenSSLContext::MaxPipelinesSet SSL_CTX_set_max_pipelines failed! ReturnValue:%d "
                     L"CountPipelines requested:%d\n",
                     static_cast<int>(result), count);
}

bool L4OpenSSLContext::CipherSet(const char* cipherList) {
  if (!m_Ctx) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::CipherSet failed! m_Ctx = NULL\n");
    return false;
  }
  // Governs the ciphers up to TLS 1.2; the TLS 1.3 suites are set by a separate call and are not
  // affected.
  return SSL_CTX_set_cipher_list(m_Ctx, cipherList) == 1;
}

void L4OpenSSLContext::ConfigurePreSharedKey(const char* keyText, const char* identityHint) {
  if (!m_Ctx) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4OpenSSLContext::ConfigurePreSharedKey failed! m_Ctx = NULL\n");
    return;
  }
  // Stored before the callback is registered, so that the callback finds the new key from its
  // first run.
  KeyTextReplace(keyText);
  SSL_CTX_set_psk_server_callback(m_Ctx, PreSharedKeyServerCallback);
  SSL_CTX_use_psk_identity_hint(m_Ctx, identityHint);
}

bool L4OpenSSLContext::EncryptionSet(bool enable, const char* keyText, const char* identityHint, int32_t maxPipelines) {
  // Stored before the context is created. If the creation fails, IsEnabled stays true while
  // HasContext is false, and the connector then refuses connections instead of serving them
  // unencrypted.
  m_Enabled.store(enable);
  // False here means that TLS is off, not that something failed. The context is kept and used
  // again when TLS is switched back on.
  if (!enable) return false;
  if (!m_Ctx) Create();
  MaxPipelinesSet(maxPipelines);
  ConfigurePreSharedKey(keyText, identityHint);
  return m_Enabled.load() && m_Ctx;
}

// Runs inside a handshake: writes the binary key to the buffer and returns its length, where 0
// means no key and makes the pre-shared-key handshake fail. Two hex digits give one byte, so 64
// digits return 32.
unsigned int L4OpenSSLContext::PreSharedKeyServerCallback(SSL*, const char*, unsigned char* key,
                                                          unsigned int maxKeyLength) {
  // The client's identity is not consulted: every viewer holds the same key.
  std::string keyText = KeyTextCopy();
  long length = 0;
  // Null also for text that is not valid hex, such as an odd number of digits; that ends as no
  // key.
  unsigned char* bytes = keyText.empty() ? nullptr : OPENSSL_hexstr2buf(keyText.c_str(), &length);
  OPENSSL_cleanse(keyText.data(), keyText.size());
  if (!bytes) return 0;
  unsigned int result = 0;
  // A key longer than the buffer is refused, not cut: a shortened key would not match the
  // client's.
  if (length > 0 && static_cast<unsigned long>(length) <= maxKeyLength) {
    memcpy(key, bytes, static_cast<size_t>(length));
    result = static_cast<unsigned int>(length);
  }
  // The decoded key is wiped as well, so that no readable copy stays on the heap.
  OPENSSL_clear_free(bytes, static_cast<size_t>(length));
  return result;
}
