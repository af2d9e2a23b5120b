// The two tools together over loopback: the engine host on its own Xvfb, and
// the test viewer finding it, connecting plainly or with TLS, and leaving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "PreferencesSandbox.h"
#include "ToolProcess.h"

namespace {

constexpr int kLimitMs = 30000;

// The raw text of a top-level field of a one-line JSON object.
std::string JsonField(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  size_t start = json.find(marker);
  if (start == std::string::npos) return "";
  start += marker.size();
  size_t end = start;
  int depth = 0;
  bool quoted = false;
  for (; end < json.size(); ++end) {
    const char c = json[end];
    if (quoted) {
      if (c == '\\')
        ++end;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth-- == 0) break;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return json.substr(start, end - start);
}

// A loopback port free for both TCP and UDP right now, so that hosts of tests
// running side by side do not meet.
uint16_t FreePortGet() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      port = ntohs(address.sin_port);
    close(tcp);
    close(udp);
    if (port != 0) return port;
  }
  return 0;
}

class EngineHostViewerTest : public ::testing::Test {
 protected:
  void HostStart(const std::string& settings) {
    ASSERT_NE(0, m_Port);
    m_Preferences.FileWrite(settings);
    ASSERT_TRUE(m_Host.Start({ToolPathGet("enginehost"), "--listen", "127.0.0.1:" + std::to_string(m_Port)}, true));
    std::string line;
    ASSERT_TRUE(m_Host.LineAwait("display\t", line, kLimitMs));
    ASSERT_TRUE(m_Host.LineAwait("started", line, kLimitMs));
  }

  void TearDown() override {
    m_Host.Signal(SIGTERM);
    std::string line;
    EXPECT_TRUE(m_Host.LineAwait("stopped", line, kLimitMs));
    EXPECT_EQ(0, m_Host.ExitWait(kLimitMs));
  }

  // The viewer's report line.
  std::string Viewer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ToolPathGet("testviewer"), "--port", std::to_string(m_Port)});
    std::string output;
    ToolRun(arguments, output, kLimitMs);
    return output;
  }

  // The listener starts after the engine reports itself started: ask until
  // it answers, a bounded number of times.
  std::string DiscoveryAwait() {
    std::string report;
    for (int attempt = 0; attempt < 20; ++attempt) {
      report = Viewer({"--discover-only", "--timeout", "1000"});
      if (JsonField(report, "result") == "\"ok\"") break;
    }
    return report;
  }

  const uint16_t m_Port = FreePortGet();
  PreferencesSandbox m_Preferences;
  ToolProcess m_Host;
};

TEST_F(EngineHostViewerTest, PlainViewerFindsTheServerConnectsAndLeaves) {
  HostStart("");
  const std::string discovery = JsonField(DiscoveryAwait(), "discovery");
  EXPECT_EQ(std::to_string(m_Port), JsonField(discovery, "port")) << discovery;
  EXPECT_EQ("\"4.8\"", JsonField(discovery, "version"));
  EXPECT_EQ("false", JsonField(discovery, "encrypted"));

  const std::string report = Viewer({"--device-id", "SMOKE-1", "--duration", "1500", "--timeout", "5000"});
  EXPECT_EQ("\"ok\"", JsonField(report, "result")) << report;
  EXPECT_EQ("1", JsonField(report, "settings")) << report;
  std::string line;
  EXPECT_TRUE(m_Host.LineAwait("connected\tSMOKE-1\t", line, kLimitMs));
  EXPECT_TRUE(m_Host.LineAwait("disconnected\tSMOKE-1\t", line, kLimitMs));
}

TEST_F(EngineHostViewerTest, EncryptedServerServesOnlyViewersWithItsPassword) {
  HostStart(
      "<key>EncryptionSslEnable</key><integer>1</integer>\n"
      "<key>EncryptionPassword</key><string>0123ABCD</string>\n");
  EXPECT_EQ("true", JsonField(JsonField(DiscoveryAwait(), "discovery"), "encrypted"));

  const std::string wrong = Viewer({"--password", "0123ABCE", "--duration", "1000", "--timeout", "5000"});
  EXPECT_EQ(0u, JsonField(wrong, "result").find("\"tls-")) << wrong;
  const std::string plain = Viewer({"--device-id", "PLAIN-1", "--duration", "1000", "--timeout", "5000"});
  EXPECT_NE("\"ok\"", JsonField(plain, "result")) << plain;
  EXPECT_EQ("0", JsonField(plain, "settings")) << plain;

  const std::string right =
      Viewer({"--password", "0123ABCD", "--device-id", "TLS-1", "--duration", "1500", "--timeout", "5000"});
  EXPECT_EQ("\"ok\"", JsonField(right, "result")) << right;
  EXPECT_EQ("true", JsonField(right, "encrypted"));
  // Only the viewer with the password reached the engine.
  std::string line;
  EXPECT_TRUE(m_Host.LineAwait("connected\t", line, kLimitMs));
  EXPECT_EQ(0u, line.find("connected\tTLS-1\t")) << line;
}

}  // namespace
