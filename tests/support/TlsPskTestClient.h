#pragma once
// A viewer-side TLS client with a pre-shared key (hex text) on a blocking
// loopback socket.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct TlsVersions {
  int minimum;
  int maximum;
};

constexpr TlsVersions kTls12{TLS1_2_VERSION, TLS1_2_VERSION};
constexpr TlsVersions kTls13{TLS1_3_VERSION, TLS1_3_VERSION};

class TlsTestClient {
 public:
  TlsTestClient(const std::string& keyText, TlsVersions versions, const char* cipherList = nullptr);
  ~TlsTestClient();
  TlsTestClient(const TlsTestClient&) = delete;
  TlsTestClient& operator=(const TlsTestClient&) = delete;

  // The TCP connection; the server queues clients in the order they open.
  bool Open(uint16_t port);
  // Runs the handshake; true when it completed.
  bool Handshake();
  bool Write(const void* data, size_t length);
  bool Read(void* data, size_t length);
  SSL* Ssl() { return m_Ssl; }
  int Socket() const { return m_Socket; }

 private:
  std::string m_KeyText;
  SSL_CTX* m_Ctx = nullptr;
  SSL* m_Ssl = nullptr;
  int m_Socket = -1;
};
