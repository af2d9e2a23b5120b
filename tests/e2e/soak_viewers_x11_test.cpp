// Ten viewers connect, stream and leave a hundred times each, every third
// time with a reset in the middle of a frame: afterwards the server holds the
// threads, descriptors and X monitors it held idle, and its heap has not
// grown beyond a small bound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "L5Protocol.h"
#include "PlatformLog.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr int kViewers = 10;
// The server shows at most eight monitors; a viewer waits for one to be free
// (the server reports a departure two seconds after it), so none is refused.
constexpr std::ptrdiff_t kMonitorsMax = 8;
// Small pictures: the soak is about connections coming and going.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr size_t kHeapGrowthMax = 8u << 20;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Only the C library's allocator gives freed memory back to the system.
constexpr size_t kResidentGrowthMax = 64u << 20;
#endif

// Cycles per viewer; TESSAVIEW_SOAK_CYCLES runs a longer soak locally.
int CyclesGet() {
  const char* cycles = std::getenv("TESSAVIEW_SOAK_CYCLES");
  return cycles && std::atoi(cycles) > 0 ? std::atoi(cycles) : 100;
}

std::string Id(int viewer) { return "SOAK-" + std::to_string(viewer); }

// Keeps the viewers' monitors changing, so that they stream.
class Painter {
 public:
  Painter()
      : m_Thread([this] {
          E2EDesktop desktop;
          for (uint32_t colour = 0x204080; !m_Stop; colour = (colour * 7 + 0x1F3D5B) & 0xFFFFFF) {
            for (const platform::DisplayInfo& monitor : E2EVirtualDisplaysGet())
              desktop.RectFill(static_cast<int>(monitor.bounds.x), static_cast<int>(monitor.bounds.y),
                               static_cast<int>(monitor.bounds.width), static_cast<int>(monitor.bounds.height), colour);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a frame rate, not a wait for an event
          }
        }) {}
  ~Painter() {
    m_Stop = true;
    m_Thread.join();
  }

 private:
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

// Reads messages until one carries frame data, then half of that data.
bool MidFrameReach(ViewerConnection& connection) {
  for (int message = 0; message < 1000; ++message) {
    SmplHeader header;
    if (!connection.Read(header.Bytes, sizeof(header.Bytes), 10000)) return false;
    std::vector<uint8_t> payload(header.CountbyteDataFollowingHeaderGet());
    const bool frame = header.HeaderTypeGet() == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER;
    const size_t wanted = frame && payload.size() > 1 ? payload.size() / 2 : payload.size();
    if (wanted > 0 && !connection.Read(payload.data(), wanted, 10000)) return false;
    if (wanted < payload.size()) return true;
  }
  return false;
}

// One connect, stream, leave, until the server reports the departure; an
// empty text, or what went wrong. A viewer can find all monitors taken for a
// moment (a departed viewer's monitor goes at the server's next turn): the
// server refuses it and reports its departure, and it tries again.
std::string Cycle(const E2EEngine& engine, int viewer, int cycle, size_t& departures, std::atomic<int>& refusals) {
  const std::string id = Id(viewer);
  for (int attempt = 0; attempt < 10; ++attempt) {
    E2EViewer client(std::u16string(id.begin(), id.end()), 3, kWidth, kHeight);
    if (!client.Connect(engine.PortGet())) return "no connection";
    const bool streamed = client.ReceiveUntil([&] { return client.FramesSince(0) >= 2; });
    const bool refused = !streamed && client.m_Frames.empty() && std::string(client.m_Connection.FailureGet()) == "closed";
    if (!streamed && !refused)
      return std::string("no stream: ") + client.m_Connection.FailureGet() + " after " +
             std::to_string(client.m_Frames.size()) + " frame messages";
    if (streamed && cycle % 3 == 2) {
      if (!MidFrameReach(client.m_Connection)) return "no frame to cut";
      client.m_Connection.ResetClose();
    } else {
      client.m_Connection.Close();
    }
    if (!engine.CallbackWait("disconnected " + id + " ", ++departures)) return "no departure";
    if (streamed) return "";
    ++refusals;
  }
  return "refused ten times";
}

// Every viewer runs cycles [from, to), each holding a monitor while it lasts.
void CyclesRun(const E2EEngine& engine, int from, int to, std::vector<size_t>& departures,
               std::atomic<int>& refusals) {
  std::counting_semaphore<kMonitorsMax> monitors(kMonitorsMax);
  Painter painter;
  std::vector<std::thread> viewers;
  std::atomic<int> failed{0};
  for (int viewer = 0; viewer < kViewers; ++viewer)
    viewers.emplace_back([&, viewer] {
      for (int cycle = from; cycle < to && failed == 0; ++cycle) {
        monitors.acquire();
        const std::string failure = Cycle(engine, viewer, cycle, departures[viewer], refusals);
        if (!failure.empty()) {
          ADD_FAILURE() << Id(viewer) << " cycle " << cycle << ": " << failure;
          ++failed;
        }
        monitors.release();
      }
    });
  for (std::thread& thread : viewers) thread.join();
}

struct Held {
  size_t threads = 0, descriptors = 0, xMonitors = 0, heap = 0, resident = 0;
};

// The server is idle once no virtual display is left.
bool IdleAwait() {
  return EventuallyTrue([] { return E2EVirtualDisplaysGet().empty(); }, kE2EWaitLimit);
}

Held HeldGet() {
  // The trace store keeps the last hour within its own bound; not what this is about.
  platform::LogStore::Instance().Clear();
  return {ThreadCount(), DescriptorCount(), E2EXMonitorCountGet(), HeapInUseBytes(), ResidentBytes()};
}

TEST(SoakViewers, TenViewersComeAndGoAHundredTimesAndLeaveNothingBehind) {
  const int cycles = CyclesGet();
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  // A first round builds what the server keeps for good (X connections,
  // encoder tables, trace channels).
  std::vector<size_t> departures(kViewers, 0);
  std::atomic<int> refusals{0};
  const size_t threadsStarted = ThreadCount();
  CyclesRun(engine, 0, 1, departures, refusals);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(IdleAwait());
  // The last connection and monitor threads end shortly after the monitors.
  ASSERT_TRUE(EventuallyTrue([&] { return ThreadCount() == threadsStarted; }, kE2EWaitLimit)) << ThreadCount();
  const Held idle = HeldGet();

  CyclesRun(engine, 1, cycles, departures, refusals);
  ASSERT_FALSE(HasFailure());
  std::printf("%d refused for a moment\n", refusals.load());
  EXPECT_EQ(static_cast<size_t>(kViewers * cycles + refusals), engine.CallbackCount("disconnected SOAK-"));

  ASSERT_TRUE(IdleAwait());
  Held now;
  EXPECT_TRUE(EventuallyTrue([&] {
    now = HeldGet();
    return now.threads == idle.threads && now.descriptors == idle.descriptors && now.xMonitors == idle.xMonitors &&
           now.heap < idle.heap + kHeapGrowthMax;
  }, kE2EWaitLimit))
      << "threads " << idle.threads << " -> " << now.threads << ", descriptors " << idle.descriptors << " -> "
      << now.descriptors << ", X monitors " << idle.xMonitors << " -> " << now.xMonitors << ", heap " << idle.heap
      << " -> " << now.heap;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(now.resident, idle.resident + kResidentGrowthMax) << idle.resident << " -> " << now.resident;
#endif
}

}  // namespace
