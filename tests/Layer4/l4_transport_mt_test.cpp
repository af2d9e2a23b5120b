#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "L4Loopback.h"
#include "L4SocketTcpConnected.h"

namespace {

TEST(TcpTransportThreads, IoCancelUnblocksABlockedReceive) {
  int server = -1, client = -1;
  ASSERT_TRUE(L4TestSocketPair(server, client));
  L4SocketTcpConnected transport;
  ASSERT_TRUE(transport.Attach(server));
  bool received = true;
  std::thread receiver([&] {
    uint8_t header[128];
    received = transport.ReceiveSynchronous(header, sizeof header);
  });
  // Whether the receive is already waiting or not, the shut-down side makes it fail.
  transport.IoCancel(true);
  transport.Detach();
  receiver.join();
  EXPECT_FALSE(received);
  close(client);
}

TEST(TcpTransportThreads, IoCancelUnblocksABlockedSend) {
  int server = -1, client = -1;
  ASSERT_TRUE(L4TestSocketPair(server, client));
  L4SocketTcpConnected transport;
  ASSERT_TRUE(transport.Attach(server));
  // The client never reads, so the send blocks once the buffers are full.
  std::vector<uint8_t> payload(64 << 20, 1);
  bool sent = true;
  std::thread transmitter([&] {
    const L4TransportFragment fragment{static_cast<uint32_t>(payload.size()), payload.data()};
    sent = transport.SendSynchronous(&fragment, 1);
  });
  transport.IoCancel(false);
  transmitter.join();
  EXPECT_FALSE(sent);
  close(client);
}

TEST(TcpTransportThreads, ReceiveAndSendRunTogether) {
  int server = -1, client = -1;
  ASSERT_TRUE(L4TestSocketPair(server, client));
  L4SocketTcpConnected transport;
  ASSERT_TRUE(transport.Attach(server));
  std::thread echo([&] {
    uint8_t buffer[4096];
    for (int round = 0; round < 50; ++round) {
      if (!L4TestReceiveAll(client, buffer, sizeof buffer) || !L4TestSendAll(client, buffer, sizeof buffer)) return;
    }
  });
  std::vector<uint8_t> block(4096, 5);
  bool allReceived = true;
  std::thread receiver([&] {
    std::vector<uint8_t> got(4096);
    for (int round = 0; round < 50; ++round) allReceived = allReceived && transport.ReceiveSynchronous(got.data(), 4096);
  });
  const L4TransportFragment fragment{4096, block.data()};
  for (int round = 0; round < 50; ++round) ASSERT_TRUE(transport.SendSynchronous(&fragment, 1));
  receiver.join();
  echo.join();
  EXPECT_TRUE(allReceived);
  close(client);
}

}  // namespace
