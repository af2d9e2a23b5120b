// The viewer's side of the protocol against the server's own layer 4:
// discovery, plain and TLS connections with the password-derived key, and
// the identification the server accepts.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>
#include <vector>

#include "L4Connector.h"
#include "L4L5IdentificationData.h"
#include "L4OpenSSLContext.h"
#include "L4ThreadNetDiscovery.h"
#include "L5Protocol.h"
#include "ViewerConnection.h"
#include "ViewerDiscovery.h"
#include "ViewerIdentification.h"

namespace {

// Runs the viewer's client functions in one process with server-side layer 4 objects, joined over
// loopback. The discovery tests hand a reply built byte by byte to L4ThreadNetDiscovery and check
// what ViewerDiscover decodes. The connection tests share a fixture whose connector listens while
// a std::async thread takes the connection and the test thread acts as the viewer; a future then
// hands the server's transport back. The accepting thread is started before the viewer connects,
// and its future is read once the viewer has done its part.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr char kHint[] = "Oeaavw_okocnbdr";
constexpr int kLimitMs = 20000;

TEST(ViewerDiscoveryTest, DecodesTheServersReply) {
  // As the server fills it: each host-name byte widened with its sign.
  std::vector<uint8_t> reply(VIEWER_DISCOVERY_REPLY_SIZE, 0);
  const std::string host = "mac-\xC3\xA9";
  for (size_t i = 0; i < host.size(); ++i) {
    // The cast through int8_t makes the sign spread whatever the signedness of char: 0xC3 becomes
    // 0xFFC3 and is stored as C3 FF, while 'm' becomes 0x006D.
    const auto unit = static_cast<uint16_t>(static_cast<int8_t>(host[i]));
    reply[2 * i] = static_cast<uint8_t>(unit);
    reply[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  // Each row is an offset from 0x100, then the low and the high byte of the value; a row without a
  // third entry has 0 there. The first gives 0x6E5C, the port 28252 expected below.
  const uint8_t fields[][5] = {{0x04, 0x5C, 0x6E}, {0x08, 11}, {0x10, 4}, {0x14, 8}, {0x18, 0x3B}};
  for (const auto& field : fields) {
    reply[0x100 + field[0]] = field[1];
    reply[0x100 + field[0] + 1] = field[2];
  }
  L4ThreadNetDiscovery discovery;
  // Port 0 leaves the choice to the system, so the viewer asks PortGet() for the number.
  ASSERT_TRUE(
      discovery.Start(kLoopback, 0, reply.data(), static_cast<uint32_t>(reply.size()), VIEWER_DISCOVERY_REQUEST, 20));
  ViewerDiscoveryReply decoded;
  // The result is kept and asserted after Join, because a failing ASSERT returns at once and would
  // skip stopping the thread.
  const bool answered = ViewerDiscover("127.0.0.1", discovery.PortGet(), kLimitMs, decoded);
  discovery.RequestExit();
  discovery.Join();
  ASSERT_TRUE(answered);
  // Equal only if the decoder drops the spread sign again, 0xFFC3 back to the byte C3.
  EXPECT_EQ(host, decoded.host);
  EXPECT_EQ(28252, decoded.port);
  EXPECT_EQ(11u, decoded.value108);
  EXPECT_EQ(4u, decoded.versionMajor);
  EXPECT_EQ(8u, decoded.versionMinor);
  EXPECT_EQ(0x3Bu, decoded.flags);
  EXPECT_TRUE(decoded.encrypted);
}

TEST(ViewerDiscoveryTest, RefusesAReplyOfAnotherSize) {
  ViewerDiscoveryReply decoded;
  const std::vector<uint8_t> bytes(VIEWER_DISCOVERY_REPLY_SIZE - 1, 0);
  EXPECT_FALSE(ViewerDiscoveryReplyDecode(bytes.data(), bytes.size(), decoded));
}

class ViewerConnectionTest : public ::testing::Test {
 protected:
  // Listens on a port the system picks, which the tests read from PortGet(); a failure here keeps
  // the test body from running.
  void SetUp() override { ASSERT_TRUE(m_Connector.Subscribe(kLoopback, 0, false, nullptr, 0, nullptr, 0)); }
  void TearDown() override {
    m_Connector.Exit();
    m_Connector.Unsubscribe();
  }

  // The server's side of one connection, taken on another thread.
  std::future<std::unique_ptr<ItsviewCommLayer4TransportInstance>> Accept() {
    // The destructor of a future from std::async waits for its thread, so a test cannot end before
    // WaitForConnection has returned.
    return std::async(std::launch::async, [this] {
      ItsviewCommLayer4TransportInstance* transport = nullptr;
      std::wostringstream peer;
      // The caller owns the transport; a failed wait gives null.
      return std::unique_ptr<ItsviewCommLayer4TransportInstance>(
          m_Connector.WaitForConnection(&transport, peer) ? transport : nullptr);
    });
  }

  // The same, then the identification received into the record (a TLS
  // handshake runs with it and needs both sides at once); null when the
  // identification failed.
  std::future<std::unique_ptr<ItsviewCommLayer4TransportInstance>> AcceptIdentified(L4L5IdentificationData& record) {
    // The thread writes into the caller's record, so the record must outlive the future: tests
    // declare it first, and the future, destroyed before it, waits for the thread.
    return std::async(std::launch::async, [this, &record] {
      ItsviewCommLayer4TransportInstance* transport = nullptr;
      std::wostringstream peer;
      std::unique_ptr<ItsviewCommLayer4TransportInstance> taken(
          m_Connector.WaitForConnection(&transport, peer) ? transport : nullptr);
      if (taken && !taken->ReceiveIdentification(&record)) taken.reset();
      return taken;
    });
  }

  void EncryptionOn(const std::string& password) {
    // The key text comes from the same function the viewer's side uses, so equal passwords give
    // equal keys. The connector already holds a pointer to this context, so encryption can be
    // turned on after SetUp.
    ASSERT_TRUE(m_Context.EncryptionSet(true, ViewerPreSharedKeyTextGet(password).c_str(), kHint, 1));
  }

  static std::vector<uint8_t> IdentificationBytes() {
    ViewerIdentification identification;
    identification.deviceIdentification = u"DEVICE-7";
    identification.resolutions = {{1280, 720}, {1920, 1080}};
    return identification.BytesBuild();
  }

  // A server message reaches the viewer whole.
  void ServerMessageCheck(ViewerConnection& viewer, ItsviewCommLayer4TransportInstance& transport) {
    SmplHeader header;
    // The last number, 3, is the payload size and must match the bytes sent below; they need not
    // be a picture, as nothing decodes them here.
    ASSERT_TRUE(L5Protocol::krvSmplHeaderInitFrameBufferUpdate(64, 64, 256, SMPL_PIXEL_FORMAT_A8R8G8B8, 0, 0, 64, 64, 3,
                                                               2, 80, 1, 0, 3, &header));
    const uint8_t payload[3] = {1, 2, 3};
    const L4TransportFragment fragments[2] = {{SMPL_HEADER_SIZE, header.Bytes}, {3, payload}};
    ASSERT_TRUE(transport.SendSynchronous(fragments, 2));
    SmplHeader received;
    uint8_t data[3] = {};
    // Header and payload were sent as two fragments of one message; the viewer reads them back to
    // back from the stream.
    ASSERT_TRUE(viewer.Read(received.Bytes, SMPL_HEADER_SIZE, kLimitMs));
    ASSERT_TRUE(viewer.Read(data, 3, kLimitMs));
    EXPECT_EQ(0, memcmp(header.Bytes, received.Bytes, SMPL_HEADER_SIZE));
    EXPECT_EQ(0, memcmp(payload, data, 3));
  }

  L4OpenSSLContext m_Context;
  // Declared after m_Context, whose address it takes, and therefore destroyed before it.
  L4Connector m_Connector{&m_Context};
};

// Both sides of one connection work: the identification goes up, a server
// message comes down.
TEST_F(ViewerConnectionTest, PlainAndTlsConnectionsCarryTheIdentificationAndServerMessages) {
  // Plain has to come first: EncryptionOn changes the fixture's shared context and nothing turns
  // it off again.
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    if (tls) EncryptionOn("0123ABCD");
    L4L5IdentificationData record;
    auto accepted = AcceptIdentified(record);
    ViewerConnection viewer;
    ASSERT_TRUE(viewer.Connect("127.0.0.1", m_Connector.PortGet(), kLimitMs));
    if (tls) {
      ASSERT_TRUE(viewer.TlsStart(ViewerPreSharedKeyTextGet("0123ABCD"), kLimitMs));
    }
    const std::vector<uint8_t> bytes = IdentificationBytes();
    ASSERT_TRUE(viewer.Write(bytes.data(), bytes.size()));
    // Blocks until the server has received the identification, so it must follow the Write.
    auto transport = accepted.get();
    ASSERT_TRUE(transport);
    EXPECT_EQ(tls, viewer.IsEncrypted());
    EXPECT_EQ(tls, transport->IsEncrypted());
    EXPECT_TRUE(L5Protocol::PacketIdentificationValidate(reinterpret_cast<const SmplHeader*>(record.HeaderGet()),
                                                         record.PayloadGet()));
    // Compares the header alone; the payload is covered by the validation above.
    EXPECT_EQ(0, memcmp(bytes.data(), record.HeaderGet(), SMPL_HEADER_SIZE));
    ServerMessageCheck(viewer, *transport);
  }
}

TEST_F(ViewerConnectionTest, TlsWithAnotherPasswordIsRefused) {
  EncryptionOn("0123ABCD");
  L4L5IdentificationData record;
  auto accepted = AcceptIdentified(record);
  ViewerConnection viewer;
  ASSERT_TRUE(viewer.Connect("127.0.0.1", m_Connector.PortGet(), kLimitMs));
  // The passwords differ in the last character, so the derived keys do not match and the handshake
  // fails on both sides: the server's future gives null.
  EXPECT_FALSE(viewer.TlsStart(ViewerPreSharedKeyTextGet("0123ABCE"), kLimitMs));
  EXPECT_FALSE(viewer.IsEncrypted());
  EXPECT_FALSE(accepted.get());
}

TEST_F(ViewerConnectionTest, ReadEndsAtTheLimitOrWhenTheServerCloses) {
  // Accept, not AcceptIdentified: this viewer sends no identification to wait for.
  auto accepted = Accept();
  ViewerConnection viewer;
  ASSERT_TRUE(viewer.Connect("127.0.0.1", m_Connector.PortGet(), kLimitMs));
  auto transport = accepted.get();
  ASSERT_TRUE(transport);
  uint8_t byte;
  // The server has sent nothing, so the 10 ms run out. The connection stays open, and the next
  // Read can still tell a close from a timeout.
  EXPECT_FALSE(viewer.Read(&byte, 1, 10));
  EXPECT_STREQ("timeout", viewer.FailureGet());
  // Destroying the transport closes the server's end, which ends the next Read.
  transport.reset();
  EXPECT_FALSE(viewer.Read(&byte, 1, kLimitMs));
  EXPECT_STREQ("closed", viewer.FailureGet());
}

TEST(ViewerConnectionRefusal, NobodyListening) {
  ViewerConnection viewer;
  // Port 1 on loopback has no listener in the test environment.
  EXPECT_FALSE(viewer.Connect("127.0.0.1", 1, kLimitMs));
  EXPECT_STREQ("refused", viewer.FailureGet());
  // Text that is no numeric address makes Connect fail as well.
  EXPECT_FALSE(viewer.Connect("not-an-address", 28252, kLimitMs));
}

}  // namespace
