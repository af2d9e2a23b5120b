// The engine host ends cleanly on SIGTERM with every trace family fully on,
// while a viewer is connected: the destructors that run at exit still trace,
// and under the sanitizers any use of an object already gone fails the exit.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "PreferencesSandbox.h"
#include "ToolProcess.h"

namespace {

constexpr int kLimitMs = 60000;

const char* const kTraceLevels[] = {"DebugLevelAPI", "DebugLevelSRV", "DebugLevelCUA", "DebugLevelCUI",
                                    "DebugLevelCNE", "DebugLevelCSE", "DebugLevelIMG", "DebugLevelPLS"};

TEST(EngineHostExit, EndsCleanlyWithEveryTraceLevelOn) {
  PreferencesSandbox preferences;
  std::string settings;
  for (const char* key : kTraceLevels) settings += "<key>" + std::string(key) + "</key><integer>4294967295</integer>\n";
  preferences.FileWrite(settings);
  const uint16_t port = LoopbackPortFreeGet();
  ASSERT_NE(0, port);
  ToolProcess host;
  ASSERT_TRUE(host.Start({ToolPathGet("enginehost"), "--listen", "127.0.0.1:" + std::to_string(port)}, true));
  std::string line;
  ASSERT_TRUE(host.LineAwait("started", line, kLimitMs));

  // One viewer comes and goes, a second stays connected until the end, so
  // that connection, monitor and pipeline threads have lived and traced.
  const std::vector<std::string> viewer = {ToolPathGet("testviewer"), "--port", std::to_string(port), "--resolution",
                                           "320x240", "--timeout", "10000"};
  std::vector<std::string> leaving = viewer;
  leaving.insert(leaving.end(), {"--device-id", "EXIT-1", "--frames", "4"});
  // The listener comes up after "started": a refused connection is retried.
  std::string report;
  for (int attempt = 0; attempt < 20 && report.find("\"result\":\"ok\"") == std::string::npos; ++attempt)
    ToolRun(leaving, report, kLimitMs);
  EXPECT_NE(std::string::npos, report.find("\"result\":\"ok\"")) << report;
  EXPECT_TRUE(host.LineAwait("disconnected\tEXIT-1\t", line, kLimitMs));
  std::vector<std::string> staying = viewer;
  staying.insert(staying.end(), {"--device-id", "EXIT-2", "--duration", "120000"});
  ToolProcess stayer;
  ASSERT_TRUE(stayer.Start(staying));
  ASSERT_TRUE(host.LineAwait("connected\tEXIT-2\t", line, kLimitMs));

  host.Signal(SIGTERM);
  EXPECT_TRUE(host.LineAwait("stopped", line, kLimitMs));
  EXPECT_EQ(0, host.ExitWait(kLimitMs));
}

}  // namespace
