// The two tools together over loopback: the engine host on its own Xvfb, and
// the test viewer finding it, connecting plainly or with TLS, and leaving.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "PreferencesSandbox.h"
#include "ToolProcess.h"

// Last: its macros clash with the test framework's names.
#include <X11/Xlib.h>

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

class EngineHostViewerTest : public ::testing::Test {
 protected:
  void HostStart(const std::string& settings) {
    ASSERT_NE(0, m_Port);
    m_Preferences.FileWrite(settings);
    ASSERT_TRUE(m_Host.Start({ToolPathGet("enginehost"), "--listen", "127.0.0.1:" + std::to_string(m_Port)}, true));
    std::string line;
    ASSERT_TRUE(m_Host.LineAwait("display\t", line, kLimitMs));
    m_Display = line.substr(line.find('\t') + 1);
    ASSERT_TRUE(m_Host.LineAwait("started", line, kLimitMs));
  }

  // Paints the host's whole X screen in one colour.
  void DesktopPaint(unsigned long rgb) {
    Display* display = XOpenDisplay(m_Display.c_str());
    ASSERT_NE(nullptr, display);
    XSetWindowBackground(display, DefaultRootWindow(display), rgb);
    XClearWindow(display, DefaultRootWindow(display));
    XSync(display, False);
    XCloseDisplay(display);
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

  const uint16_t m_Port = LoopbackPortFreeGet();
  std::string m_Display;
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

// The centre pixel of a PNG as 0xRRGGBB; 0xFFFFFFFF when it cannot be read.
uint32_t PngCentreGet(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0xFFFFFFFF;
  const uint8_t* centre = pixels.data() + (static_cast<size_t>(image.height / 2) * image.width + image.width / 2) * 3;
  return static_cast<uint32_t>(centre[0] << 16 | centre[1] << 8 | centre[2]);
}

TEST_F(EngineHostViewerTest, JpegAndH264ViewersSeeTheirMonitor) {
  HostStart("");
  DiscoveryAwait();
  DesktopPaint(0x3060C0);
  // A JPEG picture comes in four strips, an H.264 one whole.
  for (const auto& [encoding, messages] : {std::pair<std::string, std::string>{"jpeg", "4"}, {"h264", "1"}}) {
    SCOPED_TRACE(encoding);
    const std::string png = ::testing::TempDir() + "enginehost-" + encoding + ".png";
    const std::string report = Viewer(
        {"--encoding", encoding, "--resolution", "1024x768", "--frames", messages, "--png", png, "--timeout", "10000"});
    EXPECT_EQ("\"ok\"", JsonField(report, "result")) << report;
    EXPECT_EQ("1024", JsonField(report, "width"));
    EXPECT_EQ("768", JsonField(report, "height"));
    EXPECT_EQ("0", JsonField(report, "decodeFailures"));
    const uint32_t centre = PngCentreGet(png);
    unlink(png.c_str());
    for (int shift : {16, 8, 0}) EXPECT_NEAR(0x3060C0 >> shift & 0xFF, centre >> shift & 0xFF, 8) << std::hex << centre;
  }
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
