#pragma once
// The process's one TLS server context with its pre-shared-key callback.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>

class L4OpenSSLContext {
 public:
  L4OpenSSLContext() = default;
  ~L4OpenSSLContext();
  L4OpenSSLContext(const L4OpenSSLContext&) = delete;
  L4OpenSSLContext& operator=(const L4OpenSSLContext&) = delete;

  bool Create();
  // A connection on the socket (which it does not own); null on failure.
  SSL* ConnectionCreate(int socket);
  void MaxPipelinesSet(int32_t count);
  bool CipherSet(const char* cipherList);
  // The key text (hex digits) applies to the next handshake of every context.
  void ConfigurePreSharedKey(const char* keyText, const char* identityHint);

  // Stores enable; when on, creates the context once and sets pipelines, key and
  // hint. True when TLS is on and a context exists.
  bool EncryptionSet(bool enable, const char* keyText, const char* identityHint, int32_t maxPipelines);
  bool IsEnabled() const { return m_Enabled.load(); }
  bool HasContext() const { return m_Ctx != nullptr; }

 private:
  static unsigned int PreSharedKeyServerCallback(SSL* connection, const char* identity, unsigned char* key,
                                                 unsigned int maxKeyLength);

  SSL_CTX* m_Ctx = nullptr;
  std::atomic<bool> m_Enabled{false};
};
