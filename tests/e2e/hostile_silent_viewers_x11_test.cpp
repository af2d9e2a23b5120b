// Viewers that identify and never acknowledge a frame keep arriving and
// leaving: each stalls only its own stream. A well-behaved viewer that
// connects meanwhile, and one that connects after them, gets its first frame
// promptly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

// A silent viewer arrives every second and stays for two, so that with the
// server's time to notice a departure about four hold a monitor at any time
// (the server has eight).
constexpr int kSilentViewers = 12;
constexpr auto kArrivalEvery = std::chrono::seconds(1);
constexpr int kStayMs = 2000;
// Well above what a well-behaved viewer needs even under the sanitizers, and
// well below what the silent ones cost it when the server waits for them.
constexpr int kFirstFrameLimitMs = 5000;

std::u16string Id(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads what the server sends, acknowledges nothing, leaves after a while.
class SilentViewer {
 public:
  SilentViewer(uint16_t port, int index) : m_Viewer(Id("SILENT-" + std::to_string(index)), 3, 320, 240) {
    m_Viewer.m_Acknowledging = false;
    m_Connected = m_Viewer.Connect(port);
    m_Thread = std::thread([this] {
      m_Viewer.ReceiveFor(kStayMs);
      m_Viewer.m_Connection.Close();
    });
  }
  ~SilentViewer() { m_Thread.join(); }
  bool Connected() const { return m_Connected; }

 private:
  E2EViewer m_Viewer;
  bool m_Connected = false;
  std::thread m_Thread;
};

// True when a new well-behaved viewer received its first frame in time.
bool FirstFrameInTime(uint16_t port, const std::string& id) {
  E2EViewer viewer(Id(id), 3, 320, 240);
  if (!viewer.Connect(port)) return false;
  return viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }, kFirstFrameLimitMs);
}

TEST(HostileSilentViewers, AWellBehavedViewerIsServedDuringAndAfterThem) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  std::vector<std::unique_ptr<SilentViewer>> silent;
  for (int i = 0; i < kSilentViewers; ++i) {
    silent.push_back(std::make_unique<SilentViewer>(engine.PortGet(), i));
    EXPECT_TRUE(silent.back()->Connected()) << i;
    if (i % 4 == 3)
      EXPECT_TRUE(FirstFrameInTime(engine.PortGet(), "GOOD-DURING-" + std::to_string(i)))
          << "after " << i + 1 << " silent viewers";
    else
      std::this_thread::sleep_for(kArrivalEvery);  // pacing the arrivals, not waiting for an event
  }
  silent.clear();
  EXPECT_TRUE(engine.CallbackWait("disconnected SILENT-", kSilentViewers));
  EXPECT_TRUE(FirstFrameInTime(engine.PortGet(), "GOOD-AFTER"));
}

}  // namespace
