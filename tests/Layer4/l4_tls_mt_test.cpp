/*
 * Runs real TLS connections with a pre-shared key over loopback, from a test client to the
 * connector's listener. The connector hands a connection out before any TLS has happened; the
 * handshake runs inside ReceiveIdentification, so client and server must work at the same time and
 * the fixture puts the client on a second thread. On top of that the tests check accepted and
 * refused versions and keys, deadlines, cancelling, what reaches the log, and sending while
 * another thread receives. Failures are told apart by their trace lines, which is why the fixture
 * turns tracing on.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "L4Connector.h"
#include "L4Loopback.h"
#include "L4OpenSSLContext.h"
#include "LogCapture.h"
#include "PLSEventManualReset.h"
#include "TlsPskTestClient.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr char kKeyText[] = "0123ABCD7C3E90B4D25F68E1C04A9B37F2D8065E";
constexpr char kHint[] = "Oeaavw_okocnbdr";

class TlsTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsviewCommL4DebugLevelSet(0xFFFFFFFF, nullptr);
    // The key is in place before the listener starts, so no connection can arrive while the
    // context is still without one.
    ASSERT_TRUE(m_Context.EncryptionSet(true, kKeyText, kHint, 1));
    ASSERT_TRUE(m_Connector.Subscribe(kLoopback, 0, false, nullptr, 0, nullptr, 0));
  }
  void TearDown() override {
    m_Connector.Unsubscribe();
    tsviewCommL4DebugLevelSet(0, nullptr);
  }

  // The next connection as the connector hands it out (at once: the
  // handshake runs later, with the identification).
  std::unique_ptr<ItsviewCommLayer4TransportInstance> Take() {
    ItsviewCommLayer4TransportInstance* transport = nullptr;
    std::wostringstream peer;
    if (!m_Connector.WaitForConnection(&transport, peer)) return nullptr;
    return std::unique_ptr<ItsviewCommLayer4TransportInstance>(transport);
  }

  // The client connects, completes its handshake and then does what it is
  // told, while the server receives the identification; the transport when
  // that succeeded.
  std::unique_ptr<ItsviewCommLayer4TransportInstance> Handshake(
      TlsTestClient& client, bool& clientConnected,
      const std::function<bool(TlsTestClient&)>& afterHandshake = IdentificationWrite) {
    // Connecting comes first because Take waits for a connection to hand out. The client's
    // handshake has to wait until the transport is there to answer it.
    if (!client.Open(m_Connector.PortGet())) return nullptr;
    auto transport = Take();
    if (!transport) return nullptr;
    // Either side of a handshake waits for the other's messages, so running both on one thread
    // would hang.
    auto connected = std::async(std::launch::async, [&] { return client.Handshake() && afterHandshake(client); });
    L4TestIdentificationRecord record;
    const bool identified = transport->ReceiveIdentification(&record);
    // Waits for the client thread even when the server side failed. The lambda uses client and
    // afterHandshake by reference, so it must be done before this method returns.
    clientConnected = connected.get();
    // On failure the transport is destroyed on return, which lets callers check that the client's
    // connection ends and the admission place comes back.
    return identified ? std::move(transport) : nullptr;
  }
  static bool IdentificationWrite(TlsTestClient& client) {
    const std::vector<uint8_t> identification = L4TestIdentificationBytes();
    return client.Write(identification.data(), identification.size());
  }

  // A good TLS 1.3 client behind a refused one proves the refusal was handled.
  void ExpectNextClientServed() {
    TlsTestClient good(kKeyText, kTls13);
    bool connected = false;
    auto transport = Handshake(good, connected);
    EXPECT_TRUE(connected);
    ASSERT_TRUE(transport);
    EXPECT_TRUE(transport->IsEncrypted());
  }

  // Declared before the connector, which keeps its address: members are destroyed in reverse
  // order, so the context outlives the connector.
  L4OpenSSLContext m_Context;
  L4Connector m_Connector{&m_Context};
};

TEST_F(TlsTransportTest, PreSharedKeyWorksOverBothVersions) {
  struct Case {
    TlsVersions versions;
    const char* cipherList;
    int expectedVersion;
  };
  for (const Case& c :
       {Case{kTls12, "PSK", TLS1_2_VERSION}, Case{kTls12, "ECDHE-PSK-CHACHA20-POLY1305", TLS1_2_VERSION},
        Case{kTls13, nullptr, TLS1_3_VERSION}}) {
    TlsTestClient client(kKeyText, c.versions, c.cipherList);
    bool connected = false;
    // The identification with its header split over two records.
    auto transport = Handshake(client, connected, [](TlsTestClient& viewer) {
      const std::vector<uint8_t> identification = L4TestIdentificationBytes();
      // 64 + 64 + 334 = 462 bytes, the whole identification. The first read of the 128-byte header
      // finds only half of it in the first record, so the server has to go on reading across
      // records.
      return viewer.Write(identification.data(), 64) && viewer.Write(identification.data() + 64, 64) &&
             viewer.Write(identification.data() + 128, 334);
    });
    ASSERT_TRUE(connected);
    ASSERT_TRUE(transport);
    EXPECT_EQ(c.expectedVersion, SSL_version(client.Ssl()));
    // OpenSSL names TLS 1.3 suites with a leading TLS_ and without the key exchange, so PSK can be
    // looked for in the 1.2 names only.
    EXPECT_NE(nullptr, strstr(SSL_get_cipher_name(client.Ssl()), c.expectedVersion == TLS1_2_VERSION ? "PSK" : "TLS_"));
    EXPECT_TRUE(transport->IsEncrypted());
    EXPECT_EQ(L4ConnectionKindTcp, transport->ConnectionKindGet());

    // A message back.

    std::vector<uint8_t> header(128, 0x11), payload(100000, 0x22);
    // A TLS record holds at most 16384 bytes, so this message of 100128 bytes has to be spread
    // over several records.
    const L4TransportFragment fragments[2] = {{128, header.data()},
                                              {static_cast<uint32_t>(payload.size()), payload.data()}};
    ASSERT_TRUE(transport->SendSynchronous(fragments, 2));
    std::vector<uint8_t> got(header.size() + payload.size());
    ASSERT_TRUE(client.Read(got.data(), got.size()));
    // Index 127 is the last header byte and 128 the first payload byte: the fragments must join in
    // order, with no gap or overlap.
    EXPECT_EQ(0x11, got[127]);
    EXPECT_EQ(0x22, got[128]);
    EXPECT_EQ(0x22, got.back());
  }
}

TEST_F(TlsTransportTest, WrongKeyOldVersionsAndPlainClientsAreRefused) {
  struct Case {
    const char* name;
    const char* keyText;
    TlsVersions versions;
  };
  for (const Case& c : {Case{"wrong key 1.2", "00112233445566778899AABBCCDDEEFF", kTls12},
                        Case{"wrong key 1.3", "00112233445566778899AABBCCDDEEFF", kTls13},
                        Case{"TLS 1.0", kKeyText, {TLS1_VERSION, TLS1_VERSION}},
                        Case{"TLS 1.1", kKeyText, {TLS1_1_VERSION, TLS1_1_VERSION}}}) {
    LogCapture log;
    // OpenSSL may refuse TLS 1.0 and 1.1 on the client itself at higher security levels. Level 0
    // lets the client offer them, so that the server is the one to refuse.
    TlsTestClient refused(c.keyText, c.versions, "PSK:@SECLEVEL=0");
    bool connected = false;
    EXPECT_FALSE(Handshake(refused, connected)) << c.name;
    // A TLS 1.3 client with a wrong key completes its side before the server checks its Finished.
    if (connected) {
      uint8_t byte;
      // Handshake has already dropped the transport, so the client can only meet an alert or the
      // end of the connection, never data.
      EXPECT_FALSE(refused.Read(&byte, 1)) << c.name;
    }
    EXPECT_TRUE(log.Contains("L4SocketTcpCommSSL::ReceiveIdentification failed! SSL_accept Error:")) << c.name;
    ExpectNextClientServed();
  }

  // A viewer that speaks the plain protocol to an encrypting server.
  LogCapture log;
  const int plain = L4TestConnect(m_Connector.PortGet());
  auto transport = Take();
  ASSERT_TRUE(transport);
  const std::vector<uint8_t> identification = L4TestIdentificationBytes();
  ASSERT_TRUE(L4TestSendAll(plain, identification.data(), identification.size()));
  L4TestIdentificationRecord record;
  EXPECT_FALSE(transport->ReceiveIdentification(&record));
  EXPECT_TRUE(log.Contains("L4SocketTcpCommSSL::ReceiveIdentification failed! SSL_accept Error:"));
  transport.reset();
  EXPECT_TRUE(L4TestClosedWithin(plain, 20000));  // after an alert at most
  close(plain);
}

TEST_F(TlsTransportTest, HandshakesWaitForNoOtherConnection) {
  // A silent peer is handed out at once, and so is the viewer behind it: each
  // handshake runs on the thread that receives its identification.
  const int silent = L4TestConnect(m_Connector.PortGet());
  ASSERT_GE(silent, 0);
  auto silentTransport = Take();
  ASSERT_TRUE(silentTransport);
  ExpectNextClientServed();
  // The silent connection is still open because silentTransport still holds it; serving the good
  // client did not cost it its place.
  EXPECT_FALSE(L4TestClosedWithin(silent, 0));
  close(silent);
}

TEST_F(TlsTransportTest, ASilentPeerEndsAtTheIdentificationDeadline) {
  // Set before connecting, so that both connections below are made under the short limit.
  m_Connector.AdmissionGet().LimitsSet({.identificationMs = 1000});
  {
    // Silent from the start: the handshake runs out.
    LogCapture log;
    const int mute = L4TestConnect(m_Connector.PortGet());
    auto transport = Take();
    ASSERT_TRUE(transport);
    L4TestIdentificationRecord record;
    EXPECT_FALSE(transport->ReceiveIdentification(&record));
    // Error 2 is SSL_ERROR_WANT_READ: the handshake was still waiting for bytes when time ran out,
    // and not broken by a protocol error.
    EXPECT_TRUE(log.Contains("L4SocketTcpCommSSL::ReceiveIdentification failed! SSL_accept Error:2"));
    close(mute);
  }
  {
    // Silent after the handshake: the identification runs out.
    LogCapture log;
    TlsTestClient client(kKeyText, kTls13);
    bool connected = false;
    EXPECT_FALSE(Handshake(client, connected, [](TlsTestClient&) { return true; }));
    EXPECT_TRUE(connected);
    EXPECT_TRUE(log.Contains("L4SocketTcpCommSSL::ReceiveSync failed! SSL_read error 2"));
  }
  // Both transports are gone by now, the first with its scope and the second inside Handshake, so
  // every place must have been given back.
  EXPECT_EQ(0u, m_Connector.AdmissionGet().CountGet());
}

TEST_F(TlsTransportTest, CancellingTheReceiveCutsAHandshakeShort) {
  // Ten minutes, far beyond the 20 s wait below, so the deadline cannot be what ends the
  // handshake.
  m_Connector.AdmissionGet().LimitsSet({.identificationMs = 600000});
  const int silent = L4TestConnect(m_Connector.PortGet());
  ASSERT_GE(silent, 0);
  auto transport = Take();
  ASSERT_TRUE(transport);
  // The cancel may come before or after this thread starts to receive; the receive has to end in
  // both cases.
  auto received = std::async(std::launch::async, [&] {
    L4TestIdentificationRecord record;
    return transport->ReceiveIdentification(&record);
  });
  // What a stopping receiver does.
  transport->IoCancel(true);
  ASSERT_EQ(std::future_status::ready, received.wait_for(std::chrono::seconds(20)));
  EXPECT_FALSE(received.get());
  close(silent);
}

TEST_F(TlsTransportTest, MalformedKeyTextFailsEveryHandshake) {
  // One text has an odd number of hex digits, the other a character that is no hex digit.
  for (const char* keyText : {"ABC", "0G"}) {
    m_Context.EncryptionSet(true, keyText, kHint, 1);
    // In TLS 1.2 the client finishes only after the server's Finished, so a refusal shows in its
    // own result. A 1.3 client could report success first.
    TlsTestClient client("ABCD", kTls12, "PSK");
    // Starts as true so that the check below proves the handshake was tried: if connecting or Take
    // failed, Handshake would return without writing it.
    bool connected = true;
    EXPECT_FALSE(Handshake(client, connected)) << keyText;
    EXPECT_FALSE(connected) << keyText;
  }
}

TEST_F(TlsTransportTest, KeyNeverAppearsInTheLog) {
  LogCapture log;
  // Setting the key is watched too.
  ASSERT_TRUE(m_Context.EncryptionSet(true, kKeyText, kHint, 1));
  TlsTestClient client(kKeyText, kTls12, "PSK");
  bool connected = false;
  auto transport = Handshake(client, connected);
  ASSERT_TRUE(transport);
  ASSERT_FALSE(log.Lines().empty());  // tracing is on: silence would prove nothing
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.find(kKeyText)) << line;
    // A piece from inside the key, to catch a line that prints only part of it.
    EXPECT_EQ(std::string::npos, line.find("7C3E90B4")) << line;
  }
}

TEST_F(TlsTransportTest, ReceiverAndTransmitterShareTheConnection) {
  TlsTestClient client(kKeyText, kTls13);
  bool connected = false;
  auto transport = Handshake(client, connected);
  ASSERT_TRUE(transport);
  constexpr int kRounds = 200;
  // The receiver waits for the client while the transmitter keeps sending.
  std::atomic<int> received{0};
  PLSEventManualReset allReceived;
  std::thread receiver([&] {
    uint8_t message[32];
    while (transport->ReceiveSynchronous(message, sizeof message))
      if (++received == kRounds / 10) allReceived.Set();
  });
  std::thread clientSide([&] {
    std::vector<uint8_t> block(1000);
    for (int round = 0; round < kRounds; ++round) {
      if (!client.Read(block.data(), block.size())) return;
      // Rounds 0, 10 and so on up to 190 send a message: 20 in all, the kRounds / 10 at which the
      // receiver sets its event.
      if (round % 10 == 0) {
        const uint8_t message[32] = {};
        client.Write(message, sizeof message);
      }
    }
  });
  std::vector<uint8_t> block(1000, 0x5A);
  const L4TransportFragment fragment{1000, block.data()};
  for (int round = 0; round < kRounds; ++round) ASSERT_TRUE(transport->SendSynchronous(&fragment, 1));
  clientSide.join();
  // Cancelling earlier could cut off messages still on their way, and the final count would fall
  // short of 20.
  ASSERT_EQ(PLS_WAIT_OBJECT_0, allReceived.Wait(20000));
  // Stopping the receiver from this thread: cancel and close-notify while it waits.
  transport->IoCancel(true);
  transport->Detach();
  // The receiver's loop ends only when a receive fails, so this join would hang if the cancel did
  // not wake it.
  receiver.join();
  EXPECT_EQ(kRounds / 10, received.load());
}

TEST_F(TlsTransportTest, ResetPeerMakesSendFailWithoutSignal) {
  TlsTestClient client(kKeyText, kTls12, "PSK");
  bool connected = false;
  auto transport = Handshake(client, connected);
  ASSERT_TRUE(transport);
  L4TestLingerReset(client.Socket());
  shutdown(client.Socket(), SHUT_RDWR);
  close(dup(client.Socket()));
  // A send can succeed while the kernel still buffers the data, before the reset is noticed. Large
  // payloads and up to eight attempts make the failure show.
  std::vector<uint8_t> payload(1 << 20, 1);
  const L4TransportFragment fragment{static_cast<uint32_t>(payload.size()), payload.data()};
  bool sent = true;
  for (int attempt = 0; attempt < 8 && sent; ++attempt) sent = transport->SendSynchronous(&fragment, 1);
  // Writing to a broken connection raises SIGPIPE by default, which would end the whole test
  // process; getting here with a plain false shows that it did not.
  EXPECT_FALSE(sent);
  uint8_t byte;
  EXPECT_FALSE(transport->ReceiveSynchronous(&byte, 1));
}

}  // namespace
