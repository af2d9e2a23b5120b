// The console program as the user starts it: every stop signal runs the
// termination sequence (the engine stops, its port is freed, exit status 0),
// and a second launch hands over to the running console, whose closed window
// comes back.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "DBusDaemon.h"
#include "Eventually.h"
#include "LoopbackPort.h"
#include "ToolProcess.h"
#include "XvfbDesktop.h"

namespace {

namespace fs = std::filesystem;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);
const auto* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kSystemBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::System));

constexpr int kWaitMs = 30000;
constexpr uint16_t kServerPort = 28252;
const char* const kTitle = "tessaview Driver Console";

std::string ConsolePath() {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tessaviewConsole" / "tessaviewConsole")
      .string();
}

// The console's window as the X server sees it.
class ConsoleWindowProbe {
 public:
  ConsoleWindowProbe() : m_Display(XOpenDisplay(nullptr)) {
    // The console may destroy a window between the probe's requests.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~ConsoleWindowProbe() {
    if (m_Display) XCloseDisplay(m_Display);
  }

  // The shown top-level window of the process with the console's title, or 0.
  Window Find(pid_t pid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_Display, DefaultRootWindow(m_Display), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
      if (PidGet(children[i]) == pid && TitleGet(children[i]) == kTitle) found = children[i];
    if (children) XFree(children);
    return found;
  }
  bool Viewable(Window window) {
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(m_Display, window, &attributes) && attributes.map_state == IsViewable;
  }
  // What the window manager's close button sends.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_Display, window, False, NoEventMask, &event);
    XFlush(m_Display);
  }
  // Focuses the window and presses the space bar: the focused button clicks.
  void SpacePress(Window window) {
    XSetInputFocus(m_Display, window, RevertToParent, CurrentTime);
    const KeyCode space = XKeysymToKeycode(m_Display, XK_space);
    XTestFakeKeyEvent(m_Display, space, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, space, False, CurrentTime);
    XSync(m_Display, False);
  }

 private:
  long PidGet(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(m_Display, window, XInternAtom(m_Display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1)
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }
  std::string TitleGet(Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(m_Display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
  }

  Display* m_Display;
};

class ConsoleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe.Find(0) == 0);
    std::string pattern = (fs::temp_directory_path() / "tessaview-console-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    m_Root = pattern;
    fs::create_directories(m_Root / "runtime");
    fs::permissions(m_Root / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (m_Root / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_Root / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(m_Root);
  }

  // Starts a console and waits for its window; 0 when it did not come.
  Window Launch(ToolProcess& console) {
    if (!console.Start({ConsolePath()})) return 0;
    Window window = 0;
    EventuallyTrue([&] { return probe.Viewable(window = probe.Find(console.PidGet())); },
                   std::chrono::milliseconds(kWaitMs));
    return probe.Viewable(window) ? window : 0;
  }

  ConsoleWindowProbe probe;
  fs::path m_Root;
};

TEST_F(ConsoleProcessTest, EveryStopSignalStopsARunningEngineAndEndsWithStatusZero) {
  for (int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(stopSignal));
    ToolProcess console;
    const Window window = Launch(console);
    ASSERT_NE(0u, window);
    probe.SpacePress(window);  // Start has the focus
    ASSERT_TRUE(EventuallyTrue([] { return LoopbackPortAccepts(kServerPort); }, std::chrono::milliseconds(kWaitMs)))
        << "the engine did not start listening";

    console.Signal(stopSignal);
    std::string line;
    ASSERT_TRUE(console.LineAwait("App should terminate", line, kWaitMs));
    ASSERT_TRUE(console.LineRead(line, kWaitMs));
    EXPECT_EQ("ViewController: Preparing for app termination", line);
    EXPECT_EQ(0, console.ExitWait(kWaitMs));
    EXPECT_FALSE(LoopbackPortAccepts(kServerPort)) << "the port is free once the console has ended";
  }
}

TEST_F(ConsoleProcessTest, ASecondLaunchBringsTheRunningConsolesWindowBackAndEnds) {
  ToolProcess first;
  const Window window = Launch(first);
  ASSERT_NE(0u, window);
  const auto shown = [&] { return probe.Viewable(probe.Find(first.PidGet())); };
  probe.Close(window);
  ASSERT_TRUE(EventuallyTrue([&] { return !shown(); }, std::chrono::milliseconds(kWaitMs)));

  ToolProcess second;
  ASSERT_TRUE(second.Start({ConsolePath()}));
  EXPECT_EQ(0, second.ExitWait(kWaitMs));
  EXPECT_TRUE(EventuallyTrue(shown, std::chrono::milliseconds(kWaitMs)))
      << "the running console shows its window again";

  first.Signal(SIGTERM);
  EXPECT_EQ(0, first.ExitWait(kWaitMs));
}

}  // namespace
