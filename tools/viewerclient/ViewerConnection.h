#pragma once
// A viewer's connection to the server: plain TCP, or TLS authenticated with
// the pre-shared key derived from the server's password. Every read is
// bounded; writes go out whole.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "SmplHeader.h"

// The suffix a server uses unless its installation names another.
constexpr char VIEWER_PRE_SHARED_KEY_SUFFIX[] = "7C3E90B4D25F68E1C04A9B37F2D8065E";

// The key text both sides derive from a password: the password's UTF-8 text
// followed by the suffix that server and viewers share; read as hex digits.
std::string ViewerPreSharedKeyTextGet(const std::string& password,
                                      const std::string& suffix = VIEWER_PRE_SHARED_KEY_SUFFIX);

class ViewerConnection {
 public:
  ViewerConnection() = default;
  ~ViewerConnection();
  ViewerConnection(const ViewerConnection&) = delete;
  ViewerConnection& operator=(const ViewerConnection&) = delete;

  // IPv4 address text and port; false when refused or not connected in time.
  bool Connect(const std::string& address, uint16_t port, int timeoutMs);
  // TLS handshake over the connected socket with the key text as the key.
  bool TlsStart(const std::string& keyText, int timeoutMs);
  bool IsEncrypted() const { return m_Ssl != nullptr; }

  bool Write(const void* data, size_t size);
  bool WriteHeader(const SmplHeader& header) { return Write(header.Bytes, sizeof(header.Bytes)); }
  // Exactly size bytes within the limit; false on time-out, error or end.
  bool Read(void* data, size_t size, int timeoutMs);
  // True when bytes (or the end) can be read within the limit.
  bool ReadableWait(int timeoutMs);
  // Why the last read or handshake failed: "timeout", "closed" or "error".
  const char* FailureGet() const { return m_Failure; }
  void Close();
  // Closes with a reset (linger 0) instead of an orderly end.
  void ResetClose();

 private:
  static unsigned int PreSharedKeyClientCallback(SSL* ssl, const char* hint, char* identity,
                                                 unsigned int maxIdentityLength, unsigned char* key,
                                                 unsigned int maxKeyLength);

  int m_Socket = -1;
  SSL_CTX* m_Ctx = nullptr;
  SSL* m_Ssl = nullptr;
  std::string m_KeyText;
  const char* m_Failure = "";
};
