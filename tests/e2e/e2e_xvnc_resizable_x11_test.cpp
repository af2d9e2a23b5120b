// On a desktop whose X screen RandR can grow (TigerVNC's Xvnc, started at
// 1920 x 1080 like a real single-monitor desktop, where Xvfb could not grow):
// a viewer's monitor goes right of the main display once the screen grew,
// frames and keyboard input reach it, and a monitor past the server's maximum
// screen size is refused with its trace line. Xvnc keeps the pointer inside
// its one output's area, which the monitor is not part of: the registry says
// so. Xvnc announces a maximum of 32768 pixels but ends itself past 16384,
// the limit the registry keeps to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EPictureCheck.h"
#include "E2EViewer.h"
#include "Eventually.h"
#include "LogCapture.h"
#include "XvncServer.h"

// Last: its macros clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

constexpr int kMainWidth = 1920;
constexpr int kMainHeight = 1080;
constexpr int kScreenMaximum = 16384;  // what Xvnc can take, whatever RandR says
constexpr const char* kNotInstalled = "Xvnc is not installed (Debian package tigervnc-standalone-server)";

std::unique_ptr<XvncServer> g_Xvnc;

// The engine's process-wide X connections close at exit: the server ends
// after them.
void XvncEnd() { g_Xvnc.reset(); }

class XvncDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!XvncServer::Installed()) return;  // each test skips
    g_Xvnc = std::make_unique<XvncServer>(kMainWidth, kMainHeight);
    ASSERT_TRUE(g_Xvnc->Running()) << "Xvnc did not start";
    std::atexit(XvncEnd);
  }
};

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvncDesktop);

struct ScreenSize {
  int width = 0, height = 0;
};

ScreenSize ScreenSizeGet() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  const ScreenSize size{DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
  XCloseDisplay(display);
  return size;
}

class EndToEndXvnc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvncServer::Installed()) GTEST_SKIP() << kNotInstalled;
  }
  // The engine has stopped; its monitors go from the desktop just after, and
  // the next test's monitor must not find them there.
  void TearDown() override {
    EXPECT_TRUE(EventuallyTrue([] { return E2EVirtualDisplaysGet().empty(); }, kE2EWaitLimit));
  }
  LogCapture m_Log;
};

TEST_F(EndToEndXvnc, TheScreenGrowsAndTheMonitorServesRightOfTheMainDisplay) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  const ScreenSize before = ScreenSizeGet();
  EXPECT_EQ(kMainWidth, before.width);
  EXPECT_EQ(kMainHeight, before.height);

  E2EViewer viewer(u"2C9A6F51-8E0B-4D67-A3F2-5B1C9D04E7A8");
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
  ASSERT_EQ(1u, monitors.size());
  const platform::DisplayRect monitor = monitors[0].bounds;
  EXPECT_EQ(kMainWidth, monitor.x);
  EXPECT_EQ(0, monitor.y);
  EXPECT_EQ(1280, monitor.width);
  EXPECT_EQ(720, monitor.height);
  const ScreenSize grown = ScreenSizeGet();
  EXPECT_GE(grown.width, kMainWidth + 1280);
  EXPECT_GE(grown.height, kMainHeight);

  // Frames: what is drawn there reaches the viewer.
  E2EDesktop desktop;
  ASSERT_TRUE(desktop.IsOpen());
  const int x = static_cast<int>(monitor.x), y = static_cast<int>(monitor.y);
  desktop.RectFill(x + 200, y + 100, 256, 192, 0xC03060);
  const auto drawn = [&] {
    return E2EPictureMismatchCount(viewer.m_Picture, 200, 100, 256, 192, [](int, int) { return 0xC03060u; }, 40, 256,
                                   3) == 0;
  };
  EXPECT_TRUE(viewer.ReceiveUntil(drawn));

  // Keyboard input reaches a window on the monitor.
  ASSERT_NE(0u, desktop.WindowOpen(x, y, static_cast<int>(monitor.width), static_cast<int>(monitor.height)));
  ASSERT_TRUE(engine.DisplayNoticeAwait(1)) << "the display notice did not reach the engine";
  ASSERT_TRUE(viewer.Send(E2EUnicodeKeyMessage(u'v')));
  int key = 0, state = 0;
  ASSERT_TRUE(desktop.EventWait(E2EWindowEvent::Key, key, state));
  EXPECT_EQ('v', key);
  // The pointer stays in the main display's output: said when the monitor came.
  EXPECT_TRUE(m_Log.Contains("lies outside the X server's outputs, which keep the pointer inside them"));
}

// A monitor of the largest viewer width fits once; the next would end past
// the screen size Xvnc can take and is refused, and the server lives on.
TEST_F(EndToEndXvnc, AMonitorPastTheMaximumScreenSizeIsRefused) {
  constexpr int kWide = 8192, kLow = 256;
  static_assert(kMainWidth + kWide <= kScreenMaximum && kMainWidth + 2 * kWide > kScreenMaximum);
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  E2EViewer fitting(u"5E0C1B7A-3D42-4F98-8A6E-000000000001", 3, kWide, kLow);
  ASSERT_TRUE(fitting.Connect(engine.PortGet()));
  ASSERT_TRUE(fitting.ReceiveUntil([&] { return !fitting.m_Frames.empty(); }));
  ASSERT_EQ(1u, E2EVirtualDisplaysAwait(1).size());
  EXPECT_EQ(kMainWidth + kWide, ScreenSizeGet().width);

  E2EViewer refused(u"5E0C1B7A-3D42-4F98-8A6E-000000000002", 3, kWide, kLow);
  ASSERT_TRUE(refused.Connect(engine.PortGet()));
  const std::string line = "DisplayServer: no room for a " + std::to_string(kWide) + "x" + std::to_string(kLow) +
                           " virtual display on the " + std::to_string(kMainWidth + kWide) + "x" +
                           std::to_string(kMainHeight) + " screen";
  EXPECT_TRUE(EventuallyTrue([&] { return m_Log.Contains(line); }, kE2EWaitLimit)) << line;
  EXPECT_EQ(1u, E2EVirtualDisplaysGet().size());
  EXPECT_EQ(kMainWidth + kWide, ScreenSizeGet().width) << "the screen did not grow for it, and the server is alive";
}

}  // namespace
