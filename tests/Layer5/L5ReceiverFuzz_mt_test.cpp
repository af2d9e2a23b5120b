#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sys/socket.h>

#include "L5TestConnection.h"
#include "L5TestViewer.h"
#include "L5UtilDebugTrace.h"

namespace {

using Call = L5RecordingEvents::Call;

enum class Shape { RandomBytes, TruncatedIdentification, IdentifiedThenRandom, IdentifiedThenTruncated };

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Random headers whose type is mostly in the protocol's range, so that the
// dispatch of every message kind sees random fields.
std::vector<uint8_t> RandomMessages(std::mt19937& random, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> header = RandomBytes(random, 128);
    if (random() % 4 != 0) {
      header[0] = static_cast<uint8_t>(random() % 16);
      header[1] = header[2] = header[3] = 0;
    }
    if (header[0] == 8 && random() % 2) header[0] = 10;  // fewer early ERROR ends
    bytes.insert(bytes.end(), header.begin(), header.end());
  }
  return bytes;
}

std::vector<uint8_t> Script(Shape shape, std::mt19937& random) {
  L5TestIdentification identification;
  identification.clientType = static_cast<int32_t>(random() % 3);
  identification.clientFlags = static_cast<uint16_t>(random() % 2);
  identification.compressionTypeLegacy = 3;
  identification.featureFlags = static_cast<uint16_t>(random());
  identification.framesPerSecondCode = static_cast<int16_t>(random());
  identification.resolutions.clear();
  for (size_t i = random() % 10; i > 0; --i) identification.resolutions.emplace_back(random(), random());
  std::vector<uint8_t> bytes = identification.BytesBuild();
  if (random() % 3 == 0) bytes[0x30] = static_cast<uint8_t>(random());  // count beyond the entries
  switch (shape) {
    case Shape::RandomBytes:
      return RandomBytes(random, random() % 2000);
    case Shape::TruncatedIdentification:
      bytes.resize(random() % bytes.size());
      return bytes;
    case Shape::IdentifiedThenRandom: {
      const std::vector<uint8_t> messages = RandomMessages(random, 1 + random() % 40);
      bytes.insert(bytes.end(), messages.begin(), messages.end());
      return bytes;
    }
    case Shape::IdentifiedThenTruncated: {
      const std::vector<uint8_t> messages = RandomMessages(random, 1 + random() % 5);
      bytes.insert(bytes.end(), messages.begin(), messages.end() - static_cast<long>(1 + random() % 127));
      return bytes;
    }
  }
  return bytes;
}

}  // namespace

// Every connection is fed its script and then closed by the viewer; whatever
// arrived, the receiver must end the connection with exactly one report, and
// the engine's clean-up must leave no transport behind. The connections run
// side by side so that the receivers' report pause is paid once.
TEST(L5ReceiverFuzzTest, RandomAndTruncatedInputEndsTheConnectionCleanly) {
  L5UtilDebugLevelSet(0, nullptr);
  const int transportsBefore = SocketPairTransport::LiveCountGet();
  std::mt19937 random(20261217);
  constexpr int kConnections = 48;
  std::vector<std::unique_ptr<L5TestConnection>> connections;
  for (int i = 0; i < kConnections; ++i) {
    auto connection = std::make_unique<L5TestConnection>(1 + 3 * (i % 2));
    ASSERT_TRUE(connection->CoreGet()->OperationStart());
    const std::vector<uint8_t> script = Script(static_cast<Shape>(i % 4), random);
    L5TestWrite(connection->ViewerGet(), script.data(), script.size());  // may fail once the server gave up
    shutdown(connection->ViewerGet(), SHUT_WR);
    connections.push_back(std::move(connection));
  }
  for (auto& connection : connections) {
    L5RecordingEvents& events = connection->EventsGet();
    const std::vector<std::string> ends{"Disconnected", "ConnectionLostDesktop", "ConnectionClosedDesktop"};
    ASSERT_NE(events.WaitForAny(ends), "");
    size_t reports = 0;
    for (const std::string& end : ends) reports += events.CountGet(end);
    EXPECT_EQ(reports, 1u);
    Call identified;
    if (events.WaitFor("ConnectionIdentifiedDesktop", &identified, std::chrono::milliseconds(0)) &&
        events.CountGet("Disconnected") == 0) {
      connection->EngineRemove(static_cast<ItsviewServerCommServiceDesktop*>(identified.service));
    } else {
      connection->EngineRemoveUnidentified();
    }
  }
  connections.clear();
  EXPECT_EQ(SocketPairTransport::LiveCountGet(), transportsBefore);
}
