// One datagram per input to the discovery thread on loopback. A second viewer
// socket then asks properly: once its reply is in, the input has been handled,
// and the first socket must hold a reply exactly when the input starts with
// the request text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "L4ThreadNetDiscovery.h"
#include "SIDiscoveryReply.h"

namespace {

constexpr char kRequest[] = "TESSAVIEW-NET-CLIENT";
constexpr uint32_t kRequestLength = 20;
constexpr int kRounds = 3;

L4ThreadNetDiscovery* g_Discovery = nullptr;
SIDiscoveryReply g_Reply;
sockaddr_in g_Server{};
int g_Viewer = -1;
int g_Probe = -1;

int ViewerSocketOpen() {
  const int viewer = socket(AF_INET, SOCK_DGRAM, 0);
  FUZZ_CHECK(viewer >= 0);
  const timeval limit{5, 0};  // a reply that never comes ends the round instead of hanging it
  setsockopt(viewer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return viewer;
}

// The fuzzer's own timer signal interrupts system calls now and then.
bool SendTo(int socket, const uint8_t* data, size_t size) {
  ssize_t sent;
  while ((sent = sendto(socket, data, size, 0, reinterpret_cast<const sockaddr*>(&g_Server), sizeof g_Server)) < 0 &&
         errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(size);
}

ssize_t Receive(int socket, uint8_t* buffer, size_t size, int flags) {
  ssize_t received;
  while ((received = recv(socket, buffer, size, flags)) < 0 && errno == EINTR) {
  }
  return received;
}

bool IsReply(const uint8_t* bytes, ssize_t length) {
  return length == static_cast<ssize_t>(g_Reply.size()) && std::memcmp(bytes, g_Reply.data(), g_Reply.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzTraceCommunicationOn();
  g_Discovery = new L4ThreadNetDiscovery();
  // The rate limit is consulted for every request, but one sender asking
  // thousands of times a second must still be answered every time.
  g_Discovery->RateLimitsSet({.perSecondAll = 1e9, .burstAll = 1e9, .perSecondSender = 1e9, .burstSender = 1e9});
  g_Reply = SIDiscoveryReplyBuild("fuzz-host", 28252, false);
  FUZZ_CHECK(g_Discovery->Start(INADDR_LOOPBACK, 0, g_Reply.data(), g_Reply.size(), kRequest, kRequestLength));
  g_Server.sin_family = AF_INET;
  g_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  g_Server.sin_port = htons(g_Discovery->PortGet());
  g_Viewer = ViewerSocketOpen();
  g_Probe = ViewerSocketOpen();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return -1;
  const bool asked = size >= kRequestLength && std::memcmp(data, kRequest, kRequestLength) == 0;
  uint8_t received[2048];
  for (int socket : {g_Viewer, g_Probe})
    while (Receive(socket, received, sizeof received, MSG_DONTWAIT) >= 0) {
    }
  // A loaded machine may drop a loopback datagram: a round without the answers
  // it should have is tried again before it counts as a failure.
  for (int round = 0; round < kRounds; ++round) {
    FUZZ_CHECK(SendTo(g_Viewer, data, size));
    FUZZ_CHECK(SendTo(g_Probe, reinterpret_cast<const uint8_t*>(kRequest), kRequestLength));
    if (!IsReply(received, Receive(g_Probe, received, sizeof received, 0))) continue;
    const ssize_t answer = Receive(g_Viewer, received, sizeof received, MSG_DONTWAIT);
    FUZZ_CHECK(asked || answer < 0);  // anything else is never answered
    if (asked && !IsReply(received, answer)) continue;
    FUZZ_CHECK(Receive(g_Viewer, received, sizeof received, MSG_DONTWAIT) < 0);  // one answer per request
    return 0;
  }
  std::fprintf(stderr, "no answer to %s in %d rounds\n", asked ? "the request" : "the probe", kRounds);
  std::abort();
}
