// The console program as the user starts it: every stop signal runs the
// termination sequence (the engine stops, its port is freed, exit status 0),
// a second launch hands over to the running console, whose closed window
// comes back, and the X server going away ends it with status 1 once its
// engine has stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleWindowProbe.h"
#include "DBusDaemon.h"
#include "Eventually.h"
#include "LoopbackPort.h"
#include "ScopedEnvironmentVariable.h"
#include "ToolProcess.h"
#include "XvfbDesktop.h"
#include "XvfbServer.h"

namespace {

namespace fs = std::filesystem;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);
const auto* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kSystemBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::System));

constexpr int kWaitMs = 30000;
constexpr uint16_t kServerPort = 28252;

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
  Window Launch(ToolProcess& console) { return Launch(console, probe); }
  // The same on the X server the probe is connected to.
  Window Launch(ToolProcess& console, ConsoleWindowProbe& on) {
    if (!console.Start({ConsolePathGet()})) return 0;
    Window window = 0;
    EventuallyTrue([&] { return on.Viewable(window = on.Find(console.PidGet())); },
                   std::chrono::milliseconds(kWaitMs));
    return on.Viewable(window) ? window : 0;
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
  ASSERT_TRUE(second.Start({ConsolePathGet()}));
  EXPECT_EQ(0, second.ExitWait(kWaitMs));
  EXPECT_TRUE(EventuallyTrue(shown, std::chrono::milliseconds(kWaitMs)))
      << "the running console shows its window again";

  first.Signal(SIGTERM);
  EXPECT_EQ(0, first.ExitWait(kWaitMs));
}

// Without its X server the console can show nothing more. Whether the server
// goes alone or as a stop signal arrives, the console says so in one line,
// stops its engine in order (the port is freed) and ends with status 1: not
// by a signal, and not by Qt's exit() from inside its event loop, which would
// run the destructors under the engine's threads. (The engine host's tests
// lose the server under a connected viewer: Qt itself may crash when the
// server goes while it handles the screen change a new monitor brings.)
TEST_F(ConsoleProcessTest, LosingTheXServerStopsTheEngineAndEndsWithStatusOne) {
  constexpr int kRounds = 3;
  const char* const kLost = "The connection to the X server was lost: the server stops and the console ends";
  const struct {
    const char* name;
    bool stopSignal;
    // A user's rules may turn Qt's warnings off, the one about the loss too.
    const char* loggingRules;
  } cases[] = {{"alone", false, ""}, {"with SIGTERM", true, ""}, {"warnings off", false, "*.warning=false"}};
  for (const auto& c : cases) {
    const bool stopSignal = c.stopSignal;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      // The shared desktop is DISPLAY again after the round.
      ScopedEnvironmentVariable desktop("DISPLAY", std::getenv("DISPLAY"));
      ScopedEnvironmentVariable rules("QT_LOGGING_RULES", c.loggingRules);
      auto xvfb = std::make_unique<XvfbServer>(1280, 800);
      ASSERT_TRUE(xvfb->Running());
      ToolProcess console;
      {
        ConsoleWindowProbe own;
        const Window window = Launch(console, own);
        ASSERT_NE(0u, window);
        own.SpacePress(window);  // Start has the focus
      }
      ASSERT_TRUE(EventuallyTrue([] { return LoopbackPortAccepts(kServerPort); }, std::chrono::milliseconds(kWaitMs)))
          << "the engine did not start listening";

      xvfb.reset();
      if (stopSignal) console.Signal(SIGTERM);
      std::vector<std::string> lines;
      std::string line;
      while (console.LineRead(line, kWaitMs)) lines.push_back(line);
      EXPECT_EQ(1, console.ExitWait(kWaitMs)) << "128 + n: signal n; -1: still running";
      EXPECT_EQ(1, std::count(lines.begin(), lines.end(), kLost));
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), "ViewController: Preparing for app termination") != lines.end());
      EXPECT_FALSE(LoopbackPortAccepts(kServerPort)) << "the port is free once the console has ended";
      if (HasFailure()) return;
    }
  }
}

}  // namespace
