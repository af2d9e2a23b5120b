/*
 * Answers UDP discovery requests on a thread of its own. Start binds the socket, keeps the reply
 * and request pointers and launches Run. Run waits for a datagram or the exit pipe, compares the
 * first bytes with the request, asks the rate limit and replies to the sender. A failed wait or
 * receive makes it re-create the socket and pause. To stop, call RequestExit, then Join.
 */
#include "L4ThreadNetDiscovery.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstring>

#include "L4UtilDebug.h"

namespace {
// Pause after the socket was re-created following a receive error.
constexpr int kRecoveryPauseMs = 3000;
constexpr size_t kReceiveBufferSize = 1024;
}  // namespace

// The join has to happen here: the thread uses this object's members and the base destructor does
// not wait for it.
L4ThreadNetDiscovery::~L4ThreadNetDiscovery() {
  if (!IsRunning()) return;
  RequestExit();
  Join();
}

bool L4ThreadNetDiscovery::Start(uint32_t address, uint16_t port, const uint8_t* reply, uint32_t replySize,
                                 const char* request, uint32_t requestLength) {
  L4UtilDebugTrace(L4_TRACE_DISCOVERY, L"L4ThreadNetDiscovery::Start\n");
  // IsRunning is tested first so that a second Start cannot replace the socket of a running
  // thread.
  if (IsRunning() || !m_Socket.Initialize(address, port)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadNetDiscovery::Start m_Socket.Initialize failed! Port:%d\n",
                     static_cast<int>(port));
    return false;
  }
  m_Address = address;
  // Holds the port actually bound, so after a Start with port 0 the recovery in Run binds the same
  // port again.
  m_Port.store(m_Socket.PortGet());
  m_Reply = reply;
  m_ReplySize = replySize;
  m_Request = request;
  m_RequestLength = requestLength;
  m_ExitRequest.Clear();
  if (!L4ThreadBase::Start()) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadNetDiscovery::Start L4ThreadBase::Start failed!\n");
    // No thread exists to close the socket, so it is done here.
    m_Socket.Close();
    return false;
  }
  return true;
}

void L4ThreadNetDiscovery::RequestExit() {
  L4UtilDebugTrace(L4_TRACE_DISCOVERY, L"L4ThreadNetDiscovery::RequestExit\n");
  // A closed datagram socket does not end a pending receive on Linux; the exit
  // pipe does, and the thread closes its socket itself.
  m_ExitRequest.Raise();
}

void L4ThreadNetDiscovery::Run() {
  L4UtilDebugTrace(L4_TRACE_THREAD, L">> L4ThreadNetDiscovery::Run\n");
  for (;;) {
    // Zeroed each round, so leftovers of an earlier datagram cannot complete a short request.
    uint8_t buffer[kReceiveBufferSize] = {};
    size_t received = 0;
    uint32_t senderAddress = 0;
    uint16_t senderPort = 0;
    const L4WaitResult waited = L4WaitReadyOrWoken(m_Socket.SocketGet(), POLLIN, m_ExitRequest.DescriptorGet(), -1);
    if (waited == L4WaitResult::Ready && !m_ExitRequest.IsRaised() &&
        m_Socket.ReceiveBroadcast(buffer, sizeof buffer, received, senderAddress, senderPort)) {
      char senderText[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &senderAddress, senderText, sizeof senderText)) {
        const int port = ntohs(senderPort);
        L4UtilDebugTrace(L4_TRACE_DISCOVERY, L"Broadcast Message Received ipAddress:%s reply port:%d 0x%x\n",
                         senderText, port, port);
      } else {
        L4UtilDebugTrace(L4_TRACE_ERROR, L"inet_ntop failed\n");
      }
      // The request qualifies by its first bytes; its length plays no part.
      if (strncmp(reinterpret_cast<const char*>(buffer), m_Request, m_RequestLength) != 0)
        L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadNetDiscovery::Run Error - Unknown broadcast message\n");
      else if (m_RateLimit.Allow(senderAddress, L4DiscoveryRateLimit::Clock::now()))
        m_Socket.SendReplyDiscovery(senderAddress, senderPort, m_Reply, m_ReplySize);
      else
        L4UtilDebugTrace(L4_TRACE_DISCOVERY, L"L4ThreadNetDiscovery::Run reply withheld! Rate limit %s\n", senderText);
      continue;
    }
    // Tested before the recovery, so that a wake-up for exit is not treated as a socket failure.
    if (m_ExitRequest.IsRaised()) {
      L4UtilDebugTrace(L4_TRACE_DISCOVERY, L"L4ThreadNetDiscovery::Run exit requested\n");
      break;
    }
    // The old socket must go first: it holds the port, and Initialize would overwrite its
    // descriptor.
    m_Socket.Close();
    if (!m_Socket.Initialize(m_Address, m_Port.load())) {
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadNetDiscovery::Run m_Socket.Initialize failed! Port:%d\n",
                       static_cast<int>(m_Port.load()));
      break;
    }
    // The new socket is already bound, so requests arriving during the pause wait in its receive
    // queue.
    if (m_ExitRequest.Await(kRecoveryPauseMs)) {
      L4UtilDebugTrace(L4_TRACE_DISCOVERY, L"L4ThreadNetDiscovery::Run exit requested\n");
      break;
    }
  }
  m_Socket.Close();
  L4UtilDebugTrace(L4_TRACE_THREAD, L"<< L4ThreadNetDiscovery::Run exit...\n");
}
