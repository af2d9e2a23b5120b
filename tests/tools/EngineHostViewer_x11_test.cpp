// The two tools together over loopback: the engine host on its own Xvfb, and
// the test viewer finding it, connecting plainly or with TLS, and leaving.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
    ASSERT_TRUE(m_Host.Start(HostCommand(), true));
    m_HostRunning = true;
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
    if (!m_HostRunning) return;
    m_Host.Signal(SIGTERM);
    std::string line;
    EXPECT_TRUE(m_Host.LineAwait("stopped", line, kLimitMs));
    EXPECT_EQ(0, m_Host.ExitWait(kLimitMs));
  }

  // Stops the host, reading its lines up to "stopped" into lines.
  void HostStop(std::vector<std::string>& lines) {
    m_Host.Signal(SIGTERM);
    m_HostRunning = false;
    std::string line;
    while (m_Host.LineRead(line, kLimitMs) && line != "stopped") lines.push_back(line);
    EXPECT_EQ("stopped", line);
    EXPECT_EQ(0, m_Host.ExitWait(kLimitMs));
  }

  std::vector<std::string> HostCommand() const {
    return {ToolPathGet("enginehost"), "--listen", "127.0.0.1:" + std::to_string(m_Port)};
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
  bool m_HostRunning = false;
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

// A host stopped with a viewer connected closes it at once, without the
// pause a connection that ended by itself has, and reports it gone before
// "stopped"; so is a viewer that left just before the stop.
TEST_F(EngineHostViewerTest, EveryViewerIsReportedGoneBeforeTheHostStops) {
  HostStart("");
  DiscoveryAwait();
  EXPECT_EQ("\"ok\"", JsonField(Viewer({"--device-id", "LEFT-1", "--frames", "4"}), "result"));
  ToolProcess staying;
  ASSERT_TRUE(staying.Start({ToolPathGet("testviewer"), "--port", std::to_string(m_Port), "--device-id", "STAY-1",
                             "--duration", "600000", "--timeout", "600000"}));
  // The first one's departure may be reported before the second connects.
  std::vector<std::string> lines;
  std::string line;
  while (m_Host.LineRead(line, kLimitMs) && line.rfind("connected\tSTAY-1\t", 0) != 0) lines.push_back(line);
  ASSERT_EQ(0u, line.rfind("connected\tSTAY-1\t", 0)) << line;
  HostStop(lines);
  for (const char* viewer : {"LEFT-1", "STAY-1"}) {
    const std::string gone = std::string("disconnected\t") + viewer + "\t";
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(gone, 0) == 0; }))
        << viewer;
  }
  // The viewer saw its connection end long before its own end.
  EXPECT_NE(-1, staying.ExitWait(kLimitMs));
}

// A host started while another holds the port says "started" but cannot
// listen; it keeps trying and serves on its own once the port is free.
TEST_F(EngineHostViewerTest, ASecondHostServesOnceTheFirstHasGone) {
  m_Preferences.FileWrite("");
  ToolProcess first;
  ASSERT_TRUE(first.Start(HostCommand(), true));
  std::string line;
  ASSERT_TRUE(first.LineAwait("started", line, kLimitMs));
  ASSERT_EQ("\"ok\"", JsonField(DiscoveryAwait(), "result"));
  HostStart("");
  EXPECT_EQ("\"ok\"", JsonField(Viewer({"--device-id", "EARLY-1", "--frames", "4"}), "result"));
  EXPECT_TRUE(first.LineAwait("connected\tEARLY-1\t", line, kLimitMs));
  first.Signal(SIGTERM);
  EXPECT_TRUE(first.LineAwait("stopped", line, kLimitMs));
  EXPECT_EQ(0, first.ExitWait(kLimitMs));

  // The second host takes both ports over within its retry period: its
  // discovery answers once it listens (each unanswered request waits a second).
  ASSERT_EQ("\"ok\"", JsonField(DiscoveryAwait(), "result"));
  const std::string report = Viewer({"--device-id", "LATE-1", "--frames", "4", "--timeout", "5000"});
  EXPECT_EQ("\"ok\"", JsonField(report, "result")) << report;
  EXPECT_TRUE(m_Host.LineAwait("connected\tLATE-1\t", line, kLimitMs));
}

// Defaults in place of settings the host cannot read would, for one, turn a
// required TLS into plain connections: the host says why and ends.
TEST_F(EngineHostViewerTest, APreferencesFileThatCannotBeReadStopsTheStart) {
  const std::string path = m_Preferences.FilePath();
  const std::string garbage = "<plist><dict><key>EncryptionSslEnable</key><integer>1</in";
  std::ofstream(path, std::ios::trunc) << garbage;
  std::string output;
  const std::string command = "exec '" + ToolPathGet("enginehost") + "' --listen 127.0.0.1:" + std::to_string(m_Port) +
                              " 2>&1";
  EXPECT_EQ(1, ToolRun({"/bin/sh", "-c", command}, output, kLimitMs));
  EXPECT_NE(std::string::npos, output.find("tsviewServerStart failed! Preferences " + path +
                                           " cannot be read: not a property list"))
      << output;
  EXPECT_NE(std::string::npos, output.find("start-failed")) << output;
  std::ifstream in(path);
  EXPECT_EQ(garbage, std::string((std::istreambuf_iterator<char>(in)), {}));
}

TEST_F(EngineHostViewerTest, AWaylandSessionIsNamedAtStart) {
  m_Preferences.FileWrite("");
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  const bool started = m_Host.Start(HostCommand(), true);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(started);
  m_HostRunning = true;
  std::string line;
  ASSERT_TRUE(m_Host.LineAwait("warning\t", line, kLimitMs));
  EXPECT_NE(std::string::npos, line.find("Wayland session (WAYLAND_DISPLAY is set)")) << line;
  EXPECT_NE(std::string::npos, line.find("X11 session")) << line;
  EXPECT_TRUE(m_Host.LineAwait("started", line, kLimitMs));
}

}  // namespace
