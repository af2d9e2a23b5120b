// A peer that opens connections, sends an identification (one the server
// refuses: protocol 4.6 or an empty device id; a speaker's, which it does not
// serve; or a valid display's, each taking over the one before) and closes
// them, as fast as it can from one address, holds no more than the places of
// the connections not served yet and the one display served: the server's
// threads and descriptors stay bounded, and viewers that come meanwhile get
// their first frame within a second, also under a desktop session's usual
// limit of 1,024 descriptors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "L4Loopback.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr uint32_t kFlooder = 0x7F000002;  // 127.0.0.2; viewers come from 127.0.0.1
constexpr int kFloodThreads = 4;
constexpr int kViewers = 6;
#ifdef __SANITIZE_THREAD__
constexpr int kFirstFrameLimitMs = 3000;  // the thread sanitizer slows the server several times over
#else
constexpr int kFirstFrameLimitMs = 1000;
#endif
// Longer than the pause before an identified connection's end is reported,
// so that whatever a refused connection holds has piled up by then.
constexpr auto kFloodLead = std::chrono::milliseconds(2500);
constexpr auto kViewerEvery = std::chrono::milliseconds(500);
constexpr size_t kPlaces = 64;  // the server's limit of connections not served yet
constexpr size_t kThreadsPerConnection = 2;
// A served viewer's connection, monitor, frame pipeline and codec workers, with room.
constexpr size_t kThreadsPerViewer = 16;
constexpr size_t kDescriptorsPerViewer = 8;

// Connections from one address that send an identification and close, one
// after another on each of its threads, until it goes.
class Flood {
 public:
  Flood(uint16_t port, const ViewerIdentification& identification) : m_Bytes(identification.BytesBuild()) {
    for (int i = 0; i < kFloodThreads; ++i)
      m_Threads.emplace_back([this, port] {
        while (!m_Stop) {
          const int socket = L4TestConnect(port, kFlooder);
          if (socket < 0) continue;
          L4TestSendAll(socket, m_Bytes.data(), m_Bytes.size());
          close(socket);
          ++m_Connections;
        }
      });
  }
  ~Flood() {
    m_Stop = true;
    for (std::thread& thread : m_Threads) thread.join();
  }
  uint64_t ConnectionsGet() const { return m_Connections; }

 private:
  std::vector<uint8_t> m_Bytes;
  std::atomic<bool> m_Stop{false};
  std::atomic<uint64_t> m_Connections{0};
  std::vector<std::thread> m_Threads;
};

// The most threads and descriptors this process held while it ran.
class PeakSampler {
 public:
  PeakSampler()
      : m_Thread([this] {
          while (!m_Stop) {
            m_Threads = std::max<size_t>(m_Threads, ThreadCount());
            m_Descriptors = std::max<size_t>(m_Descriptors, DescriptorCount());
          }
        }) {}
  ~PeakSampler() { Stop(); }
  void Stop() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
  }
  size_t ThreadsGet() const { return m_Threads; }
  size_t DescriptorsGet() const { return m_Descriptors; }

 private:
  std::atomic<bool> m_Stop{false};
  std::atomic<size_t> m_Threads{0};
  std::atomic<size_t> m_Descriptors{0};
  std::thread m_Thread;
};

// The soft limit of descriptors (0: as it is), for the life of the object.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &m_Before);
    if (limit == 0) return;
    rlimit lowered = m_Before;
    lowered.rlim_cur = std::min(limit, m_Before.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_Before); }

 private:
  rlimit m_Before{};
};

struct FloodCase {
  const char* name;
  void (*change)(ViewerIdentification&);
  rlim_t descriptorLimit;  // 0: as given
};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class HostileFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(HostileFlood, ThreadsAndDescriptorsStayBoundedAndViewersAreServed) {
  const DescriptorLimit limit(GetParam().descriptorLimit);
  ViewerIdentification identification;
  GetParam().change(identification);
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  const size_t threadsIdle = ThreadCount();
  const size_t descriptorsIdle = DescriptorCount();
  int served = 0;
  int64_t slowestMs = 0;  // from connecting to the first frame, or to giving up
  double seconds = 0;
  uint64_t connections = 0;
  PeakSampler peak;
  {
    const auto start = std::chrono::steady_clock::now();
    Flood flood(engine.PortGet(), identification);
    ASSERT_TRUE(EventuallyTrue([&] { return flood.ConnectionsGet() >= 100; }, kE2EWaitLimit));
    // Pacing the viewers through the flood, not waiting for an event.
    std::this_thread::sleep_for(kFloodLead);
    std::vector<std::unique_ptr<E2EViewer>> viewers;
    for (int i = 0; i < kViewers; ++i) {
      if (i > 0) std::this_thread::sleep_for(kViewerEvery);
      std::string id = "FLOOD-VIEWER-" + std::to_string(i);
      viewers.push_back(std::make_unique<E2EViewer>(std::u16string(id.begin(), id.end()), 3, 320, 240));
      E2EViewer& viewer = *viewers.back();
      const auto connecting = std::chrono::steady_clock::now();
      const bool firstFrame =
          viewer.Connect(engine.PortGet()) &&
          viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }, kFirstFrameLimitMs);
      const auto waitedMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connecting).count();
      served += firstFrame ? 1 : 0;
      slowestMs = std::max<int64_t>(slowestMs, waitedMs);
      EXPECT_TRUE(firstFrame) << id << " after " << waitedMs << " ms: " << viewer.m_Connection.FailureGet();
    }
    connections = flood.ConnectionsGet();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  peak.Stop();
  std::printf("%s: %.0f connections/s, peak %zu threads (idle %zu), peak %zu descriptors (idle %zu), "
              "%d of %d viewers served, the slowest first frame after %lld ms\n",
              GetParam().name, static_cast<double>(connections) / seconds,
              peak.ThreadsGet(), threadsIdle, peak.DescriptorsGet(), descriptorsIdle, served, kViewers,
              static_cast<long long>(slowestMs));
  EXPECT_LE(peak.ThreadsGet(),
            threadsIdle + kThreadsPerConnection * kPlaces + kViewers * kThreadsPerViewer + kFloodThreads + 1);
  EXPECT_LE(peak.DescriptorsGet(), descriptorsIdle + kPlaces + kFloodThreads + kViewers * kDescriptorsPerViewer);
}

INSTANTIATE_TEST_SUITE_P(
    Identifications, HostileFlood,
    ::testing::Values(FloodCase{"OldProtocol", [](ViewerIdentification& i) { i.versionMinor = 6; }, 0},
                      FloodCase{"OldProtocolDesktop1024", [](ViewerIdentification& i) { i.versionMinor = 6; }, 1024},
                      FloodCase{"EmptyDeviceId", [](ViewerIdentification& i) { i.deviceIdentification.clear(); }, 0},
                      FloodCase{"Speaker", [](ViewerIdentification& i) { i.clientType = 3; }, 0},
                      FloodCase{"Display", [](ViewerIdentification&) {}, 0},
                      FloodCase{"DisplayDesktop1024", [](ViewerIdentification&) {}, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
