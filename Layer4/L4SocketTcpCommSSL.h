#pragma once
// TLS transport with a pre-shared key. The socket is non-blocking and every
// call on the TLS connection is made under one lock, so the receiver, the
// transmitter and a stopping thread never use the connection at the same time;
// waits for the socket happen outside the lock.
#include <openssl/ssl.h>

#include <functional>
#include <mutex>

#include "L4SocketTcpCommBase.h"

class L4OpenSSLContext;

class L4SocketTcpCommSSL : public L4SocketTcpCommBase {
 public:
  explicit L4SocketTcpCommSSL(L4OpenSSLContext* context);
  ~L4SocketTcpCommSSL() override;

  // Prepares the TLS connection; the handshake runs with the identification,
  // on the thread that receives it.
  bool Attach(int socket) override;
  void Detach() override;
  bool IsEncrypted() override { return true; }
  // The handshake, then the identification, both by the identification deadline.
  bool ReceiveIdentification(ItsviewCommLayer4IdentificationData* identificationData) override;

  bool ReceiveSync(uint8_t* buffer, uint32_t length) override;
  bool ReceiveSync(std::string& text) override;
  bool SendSync(const L4TransportFragment* fragments, uint32_t count) override;
  bool SendAsync(const L4TransportFragment* fragments, uint32_t count) override;

 protected:
  bool ReceiveBefore_(uint8_t* buffer, uint32_t length, L4AdmissionPlace::Clock::time_point deadline) override;

 private:
  // Repeats operation while it wants the socket readable or writable, waiting
  // for that outside the lock: until the deadline (time_point::max(): none), and
  // at most stallMs in a row without the socket becoming ready (-1: no limit).
  // Returns the operation's last result; error receives its SSL_get_error code.
  int ConnectionRun_(const std::function<int(SSL*)>& operation, L4AdmissionPlace::Clock::time_point deadline,
                     int stallMs, int& error);
  bool Handshake_();
  void ConnectionClose_();

  SSL* m_Ssl = nullptr;
  L4OpenSSLContext* m_pContext;
  bool m_HandshakeDone = false;  // only the receiving thread touches it
  std::mutex m_SslLock;
};
