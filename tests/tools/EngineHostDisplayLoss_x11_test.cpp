// The X server going away under a running engine host with a viewer connected
// (the session ends, the Xvfb under it is stopped), alone or with a stop
// request at the same moment: round after round, the host says so in one
// line, stops the engine in order (the viewer is reported gone and is
// disconnected) and ends with status 1, never by a signal and never hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDesktopSize.h"
#include "PreferencesSandbox.h"
#include "ToolProcess.h"
#include "XvfbServer.h"

namespace {

constexpr int kLimitMs = 30000;
constexpr int kRounds = 10;
// The main display and one viewer's monitor beside it.
constexpr int kScreenWidth = platform::kDesktopMainDisplayWidth + 640;
constexpr int kScreenHeight = platform::kDesktopMainDisplayHeight;

class EngineHostDisplayLoss : public ::testing::TestWithParam<bool> {
 protected:
  bool StopRequested() const { return GetParam(); }

  PreferencesSandbox m_Preferences;
};

TEST_P(EngineHostDisplayLoss, SaysSoStopsTheEngineAndEndsWithStatusOne) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto xvfb = std::make_unique<XvfbServer>(kScreenWidth, kScreenHeight);  // DISPLAY names it
    ASSERT_TRUE(xvfb->Running());
    const uint16_t port = LoopbackPortFreeGet();
    ASSERT_NE(0, port);
    ToolProcess host;
    ASSERT_TRUE(host.Start({ToolPathGet("enginehost"), "--listen", "127.0.0.1:" + std::to_string(port)}));
    std::string line;
    ASSERT_TRUE(host.LineAwait("started", line, kLimitMs));
    // The listener comes up after "started": the viewer connects once it answers.
    std::string discovery;
    for (int attempt = 0; attempt < 20 && discovery.find("\"result\":\"ok\"") == std::string::npos; ++attempt)
      ToolRun({ToolPathGet("testviewer"), "--port", std::to_string(port), "--discover-only", "--timeout", "1000"},
              discovery, kLimitMs);
    ToolProcess viewer;
    ASSERT_TRUE(viewer.Start({ToolPathGet("testviewer"), "--port", std::to_string(port), "--resolution", "320x240",
                              "--duration", "120000", "--timeout", "10000"}));
    ASSERT_TRUE(host.LineAwait("connected\t", line, kLimitMs));

    xvfb.reset();
    if (StopRequested()) host.Signal(SIGTERM);
    std::vector<std::string> lines;
    while (host.LineRead(line, kLimitMs)) lines.push_back(line);
    EXPECT_EQ(1, host.ExitWait(kLimitMs)) << "128 + n: signal n; -1: still running";
    const auto lost = std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("display-lost\t:", 0) == 0; });
    EXPECT_EQ(1, lost);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("disconnected\t", 0) == 0; }));
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "stopped");
    EXPECT_NE(-1, viewer.ExitWait(kLimitMs)) << "the viewer is still connected";
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(, EngineHostDisplayLoss, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithAStopRequest" : "Alone";
                         });

}  // namespace
