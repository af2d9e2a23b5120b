/*
 * Checks two things a viewer depends on when connecting: the text of the pre-shared key and TLS
 * choice made by the connectors, and the byte layout of the discovery reply. The connector tests
 * write preferences inside a sandbox and then call the getters, which must pick up each stored
 * change at the next call. They also capture the log, so that neither the password nor the suffix
 * can slip into it. The reply tests build a reply and read its raw bytes back at fixed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogCapture.h"
#include "PLUPList.h"
#include "PreferencesSandbox.h"
#include "SIDiscoveryReply.h"
#include "SIServerEventsConnectors.h"

namespace {

constexpr char kSuffix[] = "7C3E90B4D25F68E1C04A9B37F2D8065E";

// The index counts 16-bit units, not bytes, so index 127 reads offset 0xFE. Copying with memcpy
// avoids a misaligned read from the byte buffer.
uint16_t Unit(const SIDiscoveryReply& reply, size_t index) {
  uint16_t unit;
  std::memcpy(&unit, reply.data() + index * 2, 2);
  return unit;
}

// Unlike Unit, this takes an offset in bytes.
uint32_t Word(const SIDiscoveryReply& reply, size_t offset) {
  uint32_t value;
  std::memcpy(&value, reply.data() + offset, 4);
  return value;
}

void ExpectNoSecret(const LogCapture& log, const std::string& password) {
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.find(kSuffix)) << line;
    // An empty string is found at position 0 of every line, so searching for an empty password
    // would fail on any log output.
    if (!password.empty()) {
      EXPECT_EQ(std::string::npos, line.find(password)) << line;
    }
  }
}

TEST(ConnectorsKeyText, PasswordThenSuffix) {
  PreferencesSandbox sandbox;
  SIServerEventsConnectors connectors;
  EXPECT_EQ(kSuffix, connectors.PreSharedKeyTextGet());  // no password: the suffix alone

  ASSERT_TRUE(PLUPList::GetInstance().StringSet(L"EncryptionPassword", L"0123ABCD"));
  const std::string keyText = connectors.PreSharedKeyTextGet();
  // 8 characters of password plus 32 of suffix, with no separator between them.
  EXPECT_EQ(40u, keyText.size());
  EXPECT_EQ(std::string("0123ABCD") + kSuffix, keyText);

  // The suffix is the viewers' as much as the server's: a key of that name in
  // the user's file changes nothing.
  ASSERT_TRUE(PLUPList::GetInstance().StringSet(L"EncryptionPskSuffix", L"00FF"));
  EXPECT_EQ(std::string("0123ABCD") + kSuffix, connectors.PreSharedKeyTextGet());

  // Only the setter replaces the suffix, and the password in front of it stays.
  connectors.PreSharedKeySuffixSet("00FF");
  EXPECT_EQ("0123ABCD00FF", connectors.PreSharedKeyTextGet());
}

TEST(ConnectorsKeyText, TlsSettingReadAtEachCall) {
  PreferencesSandbox sandbox;
  ASSERT_TRUE(PLUPList::GetInstance().StringSet(L"EncryptionPassword", L"5A5A5A5A"));
  struct Case {
    uint32_t stored;
    bool tls;
  };
  // The stored 2 shows that TLS is on for exactly 1, not for every nonzero value.
  for (const Case& c : {Case{1, true}, Case{2, false}, Case{0, false}}) {
    ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", c.stored));
    // A fresh capture in each round keeps a message from an earlier case out of this one's checks.
    LogCapture log;
    // Starts as the opposite of the expected result, so a call that leaves the argument untouched
    // fails.
    bool tls = !c.tls;
    ASSERT_NE(nullptr, SIServerEventsConnectorsGet().ConnectorL4NetTcpGet_(tls));
    EXPECT_EQ(c.tls, tls) << c.stored;
    // Switching TLS off reports the refused configuration.
    EXPECT_EQ(!c.tls, log.Contains("SIServerEvents::ConnectorL4NetTcpGet_ failed! EncryptionSslSet")) << c.stored;
    EXPECT_FALSE(log.Contains("warning!")) << c.stored;
    ExpectNoSecret(log, "5A5A5A5A");
  }
}

TEST(ConnectorsKeyText, EmptyPasswordWithTlsIsWarnedAbout) {
  PreferencesSandbox sandbox;
  ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 1));
  LogCapture log;
  bool tls = false;
  ASSERT_NE(nullptr, SIServerEventsConnectorsGet().ConnectorL4NetTcpGet_(tls));
  EXPECT_TRUE(tls);
  EXPECT_TRUE(log.Contains("SIServerEvents::ConnectorL4NetTcpGet_ warning! Encryption without a password"));
  ExpectNoSecret(log, "");
  bool off = true;
  // Runs the shared connectors once more with the setting at 0, so that the TLS configuration
  // isn't the last one they were given. The result is not checked.
  ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 0));
  SIServerEventsConnectorsGet().ConnectorL4NetTcpGet_(off);
}

TEST(DiscoveryReply, FixedFields) {
  for (const bool tls : {false, true}) {
    const SIDiscoveryReply reply = SIDiscoveryReplyBuild("host", 28252, tls);
    // 256 bytes of host name (128 units), then the fields from 0x100 on; the zero tail from 0x11C
    // is 24 bytes long.
    EXPECT_EQ(308u, reply.size());
    EXPECT_EQ(0u, Word(reply, 0x100));
    uint16_t port;
    std::memcpy(&port, reply.data() + 0x104, 2);
    EXPECT_EQ(28252, port);
    EXPECT_EQ(0, reply[0x106]);
    EXPECT_EQ(0, reply[0x107]);
    EXPECT_EQ(11u, Word(reply, 0x108));
    EXPECT_EQ(0u, Word(reply, 0x10C));
    EXPECT_EQ(4u, Word(reply, 0x110));
    EXPECT_EQ(8u, Word(reply, 0x114));
    // TLS changes a single bit of this word: 0x2B | 0x10 = 0x3B.
    EXPECT_EQ(tls ? 0x3Bu : 0x2Bu, Word(reply, 0x118));
    for (size_t offset = 0x11C; offset < 308; ++offset) EXPECT_EQ(0, reply[offset]) << offset;
  }
}

TEST(DiscoveryReply, HostNameAsUtf16) {
  struct Case {
    const char* what;
    std::string hostName;
    std::u16string units;
  };
  const Case cases[] = {
      {"ASCII", "studio-mac", u"studio-mac"},
      {"two-byte", "caf\xC3\xA9-mac", u"caf\u00E9-mac"},
      {"three-byte", "\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4EAC"},
      {"outside the basic plane", "pi\xF0\x9F\x8D\x95", u"pi\U0001F355"},
      {"malformed byte", "caf\xE9", u"caf\uFFFD"},
      {"empty", "", u""},
  };
  // Lengths are compared in UTF-16 units: the four UTF-8 bytes after "pi" become a surrogate pair,
  // so that name takes 4 units. The lone 0xE9 begins a sequence that never completes and yields
  // one U+FFFD.
  for (const Case& c : cases) {
    const SIDiscoveryReply reply = SIDiscoveryReplyBuild(c.hostName, 28252, false);
    for (size_t index = 0; index < c.units.size(); ++index)
      EXPECT_EQ(static_cast<uint16_t>(c.units[index]), Unit(reply, index)) << c.what << " unit " << index;
    // The rest of the name field must be zero up to its end, not just the first unit after the
    // name.
    for (size_t index = c.units.size(); index < 128; ++index) EXPECT_EQ(0, Unit(reply, index)) << c.what;
  }
}

TEST(DiscoveryReply, LongHostNameKeepsItsTerminator) {
  const SIDiscoveryReply ascii = SIDiscoveryReplyBuild(std::string(200, 'h'), 28252, false);
  for (size_t index = 0; index < 127; ++index) ASSERT_EQ(u'h', Unit(ascii, index)) << index;
  EXPECT_EQ(0, Unit(ascii, 127));  // offset 0xFE

  // A pair that would straddle the cut is left out whole.
  std::string name(126, 'h');
  // After 126 letters the first pair would need units 126 and 127, but 127 is kept for the
  // terminator. Both therefore stay zero, and no lone high surrogate is left at 126.
  for (int repeat = 0; repeat < 4; ++repeat) name += "\xF0\x9F\x8D\x95";
  const SIDiscoveryReply pairs = SIDiscoveryReplyBuild(name, 28252, false);
  EXPECT_EQ(u'h', Unit(pairs, 125));
  EXPECT_EQ(0, Unit(pairs, 126));
  EXPECT_EQ(0, Unit(pairs, 127));
}

}  // namespace
