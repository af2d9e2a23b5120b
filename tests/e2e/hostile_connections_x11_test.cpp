// Connections that never identify cost only themselves: an idle connection
// is closed at the identification deadline, and beyond the limits on such
// connections new ones are refused at once while a real viewer still gets in.
// No viewer is served before the thread counts are taken, so that no thread
// of an earlier session can still be ending.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "ItsviewCommConnectorL4.h"
#include "L4Connector.h"
#include "L4Loopback.h"
#include "LogCapture.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr uint32_t kIntruder = 0x7F000002;  // 127.0.0.2; viewers come from 127.0.0.1
constexpr uint32_t kPerAddress = 16;        // the server's limit of unidentified connections per address
constexpr size_t kThreadsPerConnection = 2;    // its receiver and transmitter

L4Admission& AdmissionGet() { return static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->AdmissionGet(); }

// Gives the process-wide connector its usual limits back.
class HostileConnections : public ::testing::Test {
 protected:
  ~HostileConnections() override {
    for (const int socket : m_Sockets) close(socket);
    AdmissionGet().LimitsSet({});
  }
  int Open(uint32_t source, uint16_t port) {
    const int socket = L4TestConnect(port, source);
    if (socket >= 0) m_Sockets.push_back(socket);
    return socket;
  }
  std::vector<int> m_Sockets;
};

TEST_F(HostileConnections, IdleConnectionsAreClosedAtTheIdentificationDeadline) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  tsviewCommL4DebugLevelSet(1, nullptr);
  const size_t threadsIdle = ThreadCount();
  LogCapture log;
  std::vector<int> idle;
  for (uint32_t i = 0; i < kPerAddress; ++i) idle.push_back(Open(kIntruder, engine.PortGet()));
  // Each holds its two threads, and only until the deadline (5 s from its accept).
  ASSERT_TRUE(EventuallyTrue(
      [&] { return ThreadCount() == threadsIdle + kThreadsPerConnection * kPerAddress; },
      kE2EWaitLimit));
  for (const int socket : idle) EXPECT_TRUE(L4TestClosedWithin(socket, 30000));
  EXPECT_EQ(kPerAddress, log.Lines("L4SocketTcpConnected::ReceiveIdentification failed! Time-out").size());
  EXPECT_TRUE(EventuallyTrue([&] { return ThreadCount() == threadsIdle; }, kE2EWaitLimit))
      << ThreadCount() << " threads, " << threadsIdle << " idle";
  // The ticket goes with its connection, which may outlive the threads briefly.
  EXPECT_TRUE(EventuallyTrue([] { return AdmissionGet().CountGet() == 0; }, kE2EWaitLimit))
      << AdmissionGet().CountGet() << " admitted";
  tsviewCommL4DebugLevelSet(0, nullptr);
}

TEST_F(HostileConnections, ConnectionsOverTheLimitAreRefusedWhileARealViewerGetsIn) {
  // A smaller limit per address than the server's, for a shorter test.
  constexpr uint32_t kLimit = 4;
  AdmissionGet().LimitsSet({.perAddress = kLimit, .identificationMs = 120000});
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  const size_t threadsHeld = ThreadCount() + kThreadsPerConnection * kLimit;
  std::vector<int> admitted;
  for (uint32_t i = 0; i < kLimit; ++i) admitted.push_back(Open(kIntruder, engine.PortGet()));
  ASSERT_TRUE(EventuallyTrue([&] { return ThreadCount() == threadsHeld; }, kE2EWaitLimit));
  // Beyond its limit an address's connections are closed as soon as accepted,
  // and hold nothing.
  for (int i = 0; i < 4 * static_cast<int>(kLimit); ++i) {
    const int refused = Open(kIntruder, engine.PortGet());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(L4TestClosedWithin(refused, 20000)) << i;
  }
  EXPECT_EQ(threadsHeld, ThreadCount());
  EXPECT_EQ(kLimit, AdmissionGet().CountGet());

  E2EViewer viewer(u"HOSTILE-VIEWER");
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  ASSERT_TRUE(engine.CallbackWait("connected HOSTILE-VIEWER"));
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
  for (const int socket : admitted) EXPECT_FALSE(L4TestClosedWithin(socket, 0));
}

// Keeps as many connections open from one address as the server holds from
// it: every one the server closes (at the identification deadline, or taken
// over) is opened again at once.
class AddressHolder {
 public:
  AddressHolder(uint16_t port, uint32_t address)
      : m_Thread([this, port, address] {
          std::vector<int> open;
          while (!m_Stop) {
            while (open.size() < kPerAddress) {
              const int socket = L4TestConnect(port, address);
              if (socket >= 0) open.push_back(socket);
            }
            std::vector<pollfd> waits;
            for (const int socket : open) waits.push_back({socket, POLLIN, 0});
            poll(waits.data(), waits.size(), 20);
            for (const pollfd& wait : waits) {
              if (wait.revents == 0) continue;
              // Silent peers get nothing but the end of their connection.
              close(wait.fd);
              open.erase(std::find(open.begin(), open.end(), wait.fd));
              ++m_Reopened;
            }
          }
          for (const int socket : open) close(socket);
        }) {}
  ~AddressHolder() {
    m_Stop = true;
    m_Thread.join();
  }
  uint64_t ReopenedGet() const { return m_Reopened; }

 private:
  std::atomic<bool> m_Stop{false};
  std::atomic<uint64_t> m_Reopened{0};
  std::thread m_Thread;
};

class HostileAddresses : public HostileConnections, public ::testing::WithParamInterface<bool> {};

TEST_P(HostileAddresses, FourAddressesAtTheirLimitCannotKeepAFifthOut) {
  constexpr int kViewers = 6;
  const bool tls = GetParam();
  const std::string password = "0123ABCD";
  E2EEngine engine({.tls = tls, .password = tls ? L"0123ABCD" : L""});
  ASSERT_TRUE(engine.Started());
  std::vector<std::unique_ptr<AddressHolder>> holders;
  for (uint32_t address = kIntruder; address < kIntruder + 4; ++address)
    holders.push_back(std::make_unique<AddressHolder>(engine.PortGet(), address));
  const uint32_t places = AdmissionGet().LimitsGet().total;
  ASSERT_TRUE(EventuallyTrue([&] { return AdmissionGet().CountGet() == places; }, kE2EWaitLimit));
  std::vector<std::unique_ptr<E2EViewer>> viewers;
  int served = 0;
  for (int i = 0; i < kViewers; ++i) {
    const std::string id = "FIFTH-ADDRESS-" + std::to_string(i);
    viewers.push_back(std::make_unique<E2EViewer>(std::u16string(id.begin(), id.end()), 3, 320, 240));
    E2EViewer& viewer = *viewers.back();
    const bool in = viewer.Connect(engine.PortGet(), tls ? &password : nullptr) &&
                    viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); });
    served += in ? 1 : 0;
    EXPECT_TRUE(in) << id;
  }
  uint64_t reopened = 0;
  for (const auto& holder : holders) reopened += holder->ReopenedGet();
  std::printf("%s: %d of %d viewers from a fifth address served; the four addresses reopened %llu connections\n",
              tls ? "TLS" : "plain", served, kViewers, static_cast<unsigned long long>(reopened));
  // The four addresses still hold all places but the ones they gave up.
  EXPECT_GE(AdmissionGet().CountGet(), places - kViewers);
}

INSTANTIATE_TEST_SUITE_P(Transports, HostileAddresses, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
