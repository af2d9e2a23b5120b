#pragma once
// Accept thread: takes TCP connections on the listen port and queues them.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "L4Admission.h"
#include "L4Pipe.h"
#include "L4SocketTcpListener.h"
#include "L4ThreadBase.h"

struct PendingConnection {
  int socket;
  std::string addressText;  // "a.b.c.d:port"
  std::shared_ptr<L4AdmissionPlace> place;  // its place among the unidentified connections
};

class L4ThreadConnectionListener : public L4ThreadBase {
 public:
  // Connections beyond the admission's limits are closed as soon as accepted.
  explicit L4ThreadConnectionListener(L4Admission& admission) : m_Admission(admission) {}
  // Ends and joins a thread still running; closes the sockets still queued.
  virtual ~L4ThreadConnectionListener();

  void Run() override;
  // Listens (port 0: any free port) and starts the thread.
  bool Start(uint32_t address, uint16_t port);
  // Wakes the thread, which closes the listening socket on its way out.
  void RequestExit();
  // Oldest queued connection; false when none.
  bool PendingConnectionTake(PendingConnection& connection);
  // Closes every queued connection; returns how many there were.
  size_t PendingConnectionsClose();
  // Readable after a connection was queued.
  int NotifyDescriptorGet() const { return m_Notify.ReadDescriptorGet(); }
  void NotifyDrain() { m_Notify.Drain(); }
  // The port listened on since the last Start.
  uint16_t PortGet() const { return m_Port.load(); }

 private:
  L4Admission& m_Admission;
  L4SocketTcpListener m_SocketServerListener;
  L4ExitRequest m_ExitRequest;
  std::atomic<uint16_t> m_Port{0};
  L4Pipe m_Notify;
  std::mutex m_QueueLock;
  std::deque<PendingConnection> m_PendingConnections;
};
