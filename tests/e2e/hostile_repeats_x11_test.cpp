// A viewer repeats, as fast as its connection takes it, something the server
// reports to the console: the same display rotation, or input the server
// refuses (keyboard without encryption, touch and pen without a device). The
// engine host, which prints a line for every report, prints the rotation
// once and each refusal at most once a second, and a viewer that connects
// meanwhile gets its first frame at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "L5Protocol.h"
#include "LoopbackPort.h"
#include "PreferencesSandbox.h"
#include "ToolProcess.h"
#include "ViewerSocket.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kLimitMs = static_cast<int>(std::chrono::milliseconds(kE2EWaitLimit).count());
constexpr auto kFlood = std::chrono::seconds(3);
constexpr size_t kFloodMessagesMax = 20000000;
constexpr milliseconds kFirstFrameLimit{1000 * kE2ETimeScale};
// Touch and pen devices are named by a viewer's identification read as a GUID.
const std::string kGuid = "6B29FC40-CA47-1067-B31D-00DD010662DA";
const std::string kNotAGuid = "tablet-of-the-hall";

long long Ms(Clock::duration duration) { return std::chrono::duration_cast<milliseconds>(duration).count(); }

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

SmplHeader Rotation() { return ViewerMessageBuild(PROTOCOL_TESSAVIEW_ROTATION, {{SMPL_OFFSET_ROTATION, 90}}); }

SmplHeader Key() { return E2EUnicodeKeyMessage(u'x'); }

SmplHeader Touch() {
  return ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_TOUCH,
                            {{SMPL_OFFSET_TOUCH_X, 100},
                             {SMPL_OFFSET_TOUCH_Y, 100},
                             {SMPL_OFFSET_TOUCH_SURFACE_WIDTH, 320},
                             {SMPL_OFFSET_TOUCH_SURFACE_HEIGHT, 240},
                             {SMPL_OFFSET_TOUCH_FLAGS, 0x00010003}});  // absolute, in contact
}

SmplHeader Pen() {
  SmplHeader header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_PEN,
                                         {{SMPL_OFFSET_PEN_SURFACE_WIDTH, 320},
                                          {SMPL_OFFSET_PEN_SURFACE_HEIGHT, 240}});
  header.Bytes[SMPL_OFFSET_PEN_STATES + 3] = 1;  // in range
  return header;
}

struct Repeat {
  const char* name;
  std::string flooder;  // its identification
  SmplHeader (*message)();
  std::string line;  // the host line it makes
  bool perChange;    // reported once per change; else at most once a second
};

void PrintTo(const Repeat& repeat, std::ostream* out) { *out << repeat.name; }

// The engine host's lines, read on a thread of their own as they come.
class HostLines {
 public:
  explicit HostLines(ToolProcess& host)
      : m_Thread([this, &host] {
          std::string line;
          while (!m_Stop)
            if (host.LineRead(line, 100)) {
              std::lock_guard guard(m_Lock);
              m_Lines.push_back(line);
            }
        }) {}
  ~HostLines() {
    m_Stop = true;
    m_Thread.join();
  }
  size_t Count(const std::string& start) {
    std::lock_guard guard(m_Lock);
    return static_cast<size_t>(std::count_if(m_Lines.begin(), m_Lines.end(),
                                             [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
  }
  bool Await(const std::string& start, size_t count = 1) {
    return EventuallyTrue([&] { return Count(start) >= count; }, milliseconds(kLimitMs));
  }

 private:
  std::mutex m_Lock;
  std::vector<std::string> m_Lines;
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

class HostileRepeats : public ::testing::TestWithParam<Repeat> {
 protected:
  void SetUp() override {
    ASSERT_NE(0, m_Port);
    ASSERT_TRUE(m_Host.Start({ToolPathGet("enginehost"), "--listen", "127.0.0.1:" + std::to_string(m_Port)}));
    std::string line;
    ASSERT_TRUE(m_Host.LineAwait("started", line, kLimitMs));
    m_HostRunning = true;
    // The listener starts after the engine reports itself started.
    ASSERT_TRUE(EventuallyTrue([&] { return LoopbackPortAccepts(m_Port); }, milliseconds(kLimitMs)));
  }
  void TearDown() override {
    if (!m_HostRunning) return;
    m_Host.Signal(SIGTERM);
    EXPECT_EQ(0, m_Host.ExitWait(kLimitMs));
  }

  const uint16_t m_Port = LoopbackPortFreeGet();
  PreferencesSandbox m_Preferences;
  ToolProcess m_Host;
  bool m_HostRunning = false;
};

TEST_P(HostileRepeats, AreReportedOnceAndHoldNobodyUp) {
  const Repeat& repeat = GetParam();
  E2EViewer flooder(Wide(repeat.flooder), 3, 320, 240);
  flooder.m_Identification.osType = 2;  // its keyboard needs encryption
  size_t lines = 0;
  Clock::duration firstFrame{}, elapsed{};
  size_t sent = 0;
  {
    HostLines host(m_Host);
    ASSERT_TRUE(flooder.Connect(m_Port));
    ASSERT_TRUE(flooder.ReceiveUntil([&] { return !flooder.m_Frames.empty(); }));
    // A viewer that cannot have touch and pen hears so once its monitor shows.
    if (repeat.flooder != kGuid) ASSERT_TRUE(host.Await("bubble\t6"));
    const size_t before = host.Count(repeat.line);

    const auto start = Clock::now();
    std::thread flood([&] {
      while (sent < kFloodMessagesMax && Clock::now() - start < kFlood && flooder.Send(repeat.message())) ++sent;
    });
    // The flood reaches the host; then another viewer arrives.
    EXPECT_TRUE(host.Await(repeat.line, before + 1));
    E2EViewer newcomer(Wide("6B29FC40-CA47-1067-B31D-00DD010662DB"), 3, 320, 240);
    const auto connecting = Clock::now();
    EXPECT_TRUE(newcomer.Connect(m_Port));
    EXPECT_TRUE(newcomer.ReceiveUntil([&] { return !newcomer.m_Frames.empty(); }));
    firstFrame = Clock::now() - connecting;
    flood.join();
    // Its departure is reported after everything it sent.
    flooder.m_Connection.Close();
    EXPECT_TRUE(host.Await("disconnected\t" + repeat.flooder + "\t"));
    elapsed = Clock::now() - start;
    lines = host.Count(repeat.line) - before;
  }
  std::printf("[ figures  ] %s: %zu messages, %zu \"%s\" host lines in %lld ms, first frame meanwhile %lld ms\n",
              repeat.name, sent, lines, repeat.line.c_str(), Ms(elapsed), Ms(firstFrame));
  EXPECT_LE(lines, repeat.perChange ? 1u : static_cast<size_t>(Ms(elapsed) / 1000 + 1));
  EXPECT_LT(firstFrame, kFirstFrameLimit);
}

INSTANTIATE_TEST_SUITE_P(Floods, HostileRepeats,
                         ::testing::Values(Repeat{"Rotation", kGuid, Rotation, "rotation", true},
                                           Repeat{"RefusedKeyboard", kGuid, Key, "bubble\t255", false},
                                           Repeat{"TouchWithoutDevice", kNotAGuid, Touch, "bubble\t5", false},
                                           Repeat{"PenWithoutDevice", kNotAGuid, Pen, "bubble\t6", false}),
                         [](const ::testing::TestParamInfo<Repeat>& info) { return std::string(info.param.name); });

}  // namespace
