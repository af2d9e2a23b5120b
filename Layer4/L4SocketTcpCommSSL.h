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
  // A readable cancelDescriptor (not read here) ends a running handshake early.
  explicit L4SocketTcpCommSSL(L4OpenSSLContext* context, int cancelDescriptor = -1);
  ~L4SocketTcpCommSSL() override;

  // Runs the server side of the handshake within the context's time limit.
  bool Attach(int socket) override;
  void Detach() override;
  bool IsEncrypted() override { return true; }

  bool ReceiveSync(uint8_t* buffer, uint32_t length) override;
  bool ReceiveSync(std::string& text) override;
  bool SendSync(const L4TransportFragment* fragments, uint32_t count) override;
  bool SendAsync(const L4TransportFragment* fragments, uint32_t count) override;

 private:
  // Repeats operation while it wants the socket readable or writable, waiting
  // for that outside the lock, at most limitMs in total (-1: no limit). Returns
  // the operation's last result; error receives its SSL_get_error code.
  int ConnectionRun_(int socket, const std::function<int(SSL*)>& operation, int limitMs, int& error);
  void ConnectionClose_();

  SSL* m_Ssl = nullptr;
  L4OpenSSLContext* m_pContext;
  int m_CancelDescriptor;
  std::mutex m_SslLock;
};
