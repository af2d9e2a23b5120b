#include "L4ThreadConnectionListener.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "L4UtilDebug.h"

namespace {

// Failures that pass: the process or system ran out of descriptors or buffers
// for a moment, or a peer gave up before it was accepted.
bool AcceptFailureIsTransient(int error) {
  return error == EMFILE || error == ENFILE || error == ECONNABORTED || error == EINTR || error == ENOBUFS ||
         error == ENOMEM || error == EPROTO;
}

constexpr int kBackOffFirstMs = 50;
constexpr int kBackOffMaxMs = 1000;

}  // namespace

L4ThreadConnectionListener::~L4ThreadConnectionListener() {
  if (IsRunning()) {
    RequestExit();
    Join();
  }
  PendingConnectionsClose();
}

bool L4ThreadConnectionListener::Start(uint32_t address, uint16_t port) {
  if (IsRunning() || !m_SocketServerListener.Listen(address, port)) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadConnectionListener::Start m_SocketServerListener.Listen failed!\n");
    return false;
  }
  m_Port.store(m_SocketServerListener.PortGet());
  m_ExitRequest.Clear();
  if (!L4ThreadBase::Start()) {
    L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadConnectionListener::Start L4ThreadBase::Start failed!\n");
    m_SocketServerListener.Close();
    return false;
  }
  return true;
}

void L4ThreadConnectionListener::RequestExit() {
  // Closing a listening socket does not end a pending wait on Linux; the exit
  // pipe does, and the thread itself closes the socket.
  m_ExitRequest.Raise();
}

void L4ThreadConnectionListener::Run() {
  L4UtilDebugTrace(L4_TRACE_THREAD, L">> L4ThreadConnectionListener::Run\n");
  int backOffMs = kBackOffFirstMs;
  for (;;) {
    L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ThreadConnectionListener::Run Waiting for client to connect...\n");
    const L4WaitResult waited =
        L4WaitReadyOrWoken(m_SocketServerListener.SocketGet(), POLLIN, m_ExitRequest.DescriptorGet(), -1);
    if (m_ExitRequest.IsRaised()) break;
    int socket = -1;
    std::string addressText;
    uint32_t peerAddress = 0;
    if (waited != L4WaitResult::Ready || !m_SocketServerListener.Accept(socket, addressText, peerAddress)) {
      const int error = waited == L4WaitResult::Ready ? errno : EBADF;
      if (error == EAGAIN || error == EWOULDBLOCK) continue;  // the peer left before it was taken
      L4UtilDebugTrace(L4_TRACE_ERROR, L"L4ThreadConnectionListener::Run failed! m_SocketServerListener.Accept\n");
      if (!AcceptFailureIsTransient(error)) break;
      // Back off so that a shortage of descriptors does not become a busy loop.
      if (m_ExitRequest.Await(backOffMs)) break;
      backOffMs = std::min(backOffMs * 2, kBackOffMaxMs);
      continue;
    }
    backOffMs = kBackOffFirstMs;
    L4UtilDebugTrace(L4_TRACE_CONNECTOR, L"L4ThreadConnectionListener::Run Client is connected:%s\n",
                     addressText.c_str());
    std::shared_ptr<L4AdmissionPlace> place = m_Admission.Admit(peerAddress, socket);
    if (!place) {
      // Too many connections have not identified yet: this one costs no more
      // than its accept.
      L4UtilDebugTrace(L4_TRACE_ERROR,
                       L"L4ThreadConnectionListener::Run refused! Too many unidentified connections %s\n",
                       addressText.c_str());
      close(socket);
      continue;
    }
    {
      std::lock_guard guard(m_QueueLock);
      m_PendingConnections.push_back({socket, std::move(addressText), std::move(place)});
    }
    m_Notify.Signal();
  }
  m_SocketServerListener.Close();
  L4UtilDebugTrace(L4_TRACE_THREAD, L"<< L4ThreadConnectionListener::Run\n");
}

bool L4ThreadConnectionListener::PendingConnectionTake(PendingConnection& connection) {
  std::lock_guard guard(m_QueueLock);
  if (m_PendingConnections.empty()) return false;
  connection = std::move(m_PendingConnections.front());
  m_PendingConnections.pop_front();
  return true;
}

size_t L4ThreadConnectionListener::PendingConnectionsClose() {
  std::deque<PendingConnection> pending;
  {
    std::lock_guard guard(m_QueueLock);
    pending.swap(m_PendingConnections);
  }
  for (const PendingConnection& connection : pending) L4AdmissionSocketClose(connection.place.get(), connection.socket);
  return pending.size();
}
