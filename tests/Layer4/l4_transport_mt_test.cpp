/*
 * Drives one connected transport from two threads at once: a cancel against a blocked receive, a
 * cancel against a blocked send, and traffic in both directions. The cancel tests wait for a sign
 * that the other thread is inside its socket call before they cancel. Results live in plain bools,
 * so they are read after join, which makes the worker's write visible.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Eventually.h"
#include "L4Loopback.h"
#include "L4SocketTcpConnected.h"
#include "ThreadBlocked.h"

namespace {

class TcpTransportThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    int server = -1;
    ASSERT_TRUE(L4TestSocketPair(server, m_Client));
    ASSERT_TRUE(m_Transport.Attach(server));
  }
  // The attached server end belongs to the transport, so just the client end is closed here.
  void TearDown() override { close(m_Client); }

  int m_Client = -1;
  L4SocketTcpConnected m_Transport;
};

TEST_F(TcpTransportThreads, IoCancelUnblocksABlockedReceive) {
  bool received = true;
  // Atomic because the main thread polls it while the receiver runs; it stays 0 until that thread
  // has stored its id.
  std::atomic<pid_t> receiverId{0};
  std::thread receiver([&] {
    receiverId = ThreadIdGet();
    uint8_t header[128];
    received = m_Transport.ReceiveSynchronous(header, sizeof header);
  });
  // A cancel before the receive waits would fail it anyway: cancel the waiting one.
  EXPECT_TRUE(ThreadBlockedAwait(receiverId, ThreadSyscallIn({SYS_recvfrom, SYS_poll, SYS_ppoll})));
  m_Transport.IoCancel(true);
  m_Transport.Detach();
  receiver.join();
  EXPECT_FALSE(received);
}

TEST_F(TcpTransportThreads, IoCancelUnblocksABlockedSend) {
  // The client never reads, so the send blocks once the buffers are full.
  std::vector<uint8_t> payload(64 << 20, 1);
  bool sent = true;
  std::thread transmitter([&] {
    const L4TransportFragment fragment{static_cast<uint32_t>(payload.size()), payload.data()};
    sent = m_Transport.SendSynchronous(&fragment, 1);
  });
  // Cancel once bytes arrive: the send is under way and will block.
  EXPECT_TRUE(EventuallyTrue([&] {
    // FIONREAD reports unread bytes without taking them, so the buffers keep filling and the 64
    // MiB send cannot finish.
    int queued = 0;
    return ioctl(m_Client, FIONREAD, &queued) == 0 && queued > 0;
  }));
  m_Transport.IoCancel(false);
  transmitter.join();
  EXPECT_FALSE(sent);
}

TEST_F(TcpTransportThreads, ReceiveAndSendRunTogether) {
  constexpr int kRounds = 50;
  std::thread echo([&] {
    uint8_t buffer[4096];
    for (int round = 0; round < kRounds; ++round)
      if (!L4TestReceiveAll(m_Client, buffer, sizeof buffer) || !L4TestSendAll(m_Client, buffer, sizeof buffer)) return;
  });
  // Once a receive has failed, the && below skips the remaining ones, so one failure is enough to
  // leave this false.
  bool allReceived = true;
  std::thread receiver([&] {
    std::vector<uint8_t> got(4096);
    for (int round = 0; round < kRounds; ++round)
      allReceived = allReceived && m_Transport.ReceiveSynchronous(got.data(), 4096);
  });
  std::vector<uint8_t> block(4096, 5);
  const L4TransportFragment fragment{4096, block.data()};
  for (int round = 0; round < kRounds; ++round) ASSERT_TRUE(m_Transport.SendSynchronous(&fragment, 1));
  receiver.join();
  echo.join();
  EXPECT_TRUE(allReceived);
}

}  // namespace
