/*
 * Sends a connection's messages from one thread, so that callers only queue an operation and post
 * a notification. The thread wakes, drains the queue in order under the send lock and keeps what
 * it sent in a local queue until it is complete; a wait that runs out sends a ping instead. The
 * first failed send stops all further sending and cancels the transport's pending work. A stop
 * sets the exit flag, closes the queue, wakes the thread and waits for the send lock; the thread
 * deletes what is left as it ends.
 */
#include "L5ThreadTransmitter.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "L5Protocol.h"
#include "L5TransmitBufferFactory.h"
#include "L5UtilDebugTrace.h"
#include "PLSEventManualReset.h"

namespace {

// Frame data one connection may hold queued; beyond it only the newest frame
// is kept (and the one on its way out).
constexpr uint64_t kFrameBudgetBytes = 16ull << 20;

}  // namespace

L5ThreadTransmitter::L5ThreadTransmitter(ItsviewCommLayer4TransportInstance* transport) : m_pTransport(transport) {}

L5ThreadTransmitter::~L5ThreadTransmitter() {
  // The thread reads the members destroyed below; make sure it has ended.
  m_ExitRequested = true;
  m_Notifications.RequestExit();
  Wait(PLS_INFINITE);
}

bool L5ThreadTransmitter::Start() {
  m_ExitRequested = false;
  // Run closes the queue when it ends, so it has to be opened before a new thread and its callers
  // use it.
  m_Queue.Open();
  {
    std::lock_guard guard(m_PingLock);
    m_pPingFactory = nullptr;
    m_IdleWaitMs = PLS_INFINITE;
    m_PingPeriodMs = 0;
  }
  m_Notifications.Initialize();
  if (!PLSThreadBase::Start()) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::Start L5ThreadBase::Start failed!\n");
    return false;
  }
  return true;
}

void L5ThreadTransmitter::RequestExit() {
  L5UtilDebugTrace(L5_TRACE_OPERATION, L"L5ThreadTransmitter::RequestExit\n");
  // Set before the send lock is tried: a batch or ping that gets the lock later finds the flag and
  // sends nothing, so no send begins after this method has returned.
  m_ExitRequested = true;
  m_Queue.Close();
  m_Notifications.RequestExit();
  // A send blocked on a full socket holds the lock: cancel it once, then let
  // the thread finish the batch (every further send fails at once).
  if (!m_SendLock.TryLock()) {
    if (m_pTransport) m_pTransport->IoCancel(false);
    // Waits until the batch or ping that held the lock has left it.
    m_SendLock.Lock();
  }
  m_SendLock.Unlock();
}

void L5ThreadTransmitter::BufferQueueSubmit(L5TransmitOperation* operation) {
  // The queue's own lock decides, so that nothing lands behind the thread's last drain.
  bool queued;
  // Only frames are subject to the byte budget; other messages are queued whatever the amount
  // waiting and are never dropped for it.
  if (operation->IsFrame()) {
    std::vector<L5TransmitOperation*> dropped;
    // The number of the frame going out is passed as the one to keep, since the viewer may already
    // have part of it.
    queued = m_Queue.PushFrame(operation, kFrameBudgetBytes, m_FrameSending.load(), dropped);
    if (!dropped.empty()) FramesDrop_(dropped);
  } else {
    queued = m_Queue.Push(operation);
  }
  if (!queued) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::BufferQueueSubmit failed! Exit requested\n");
    delete operation;
    return;
  }
  m_Notifications.Submit(PLA_NOTIFICATION_PRIORITY_01);
}

// Runs after the queue's lock is released and owns the operations it is given. Messages numbered
// 7, 7, 8 count as two frames, while the bytes of all three are summed.
void L5ThreadTransmitter::FramesDrop_(const std::vector<L5TransmitOperation*>& dropped) {
  uint32_t frames = 0;
  uint64_t bytes = 0;
  uint64_t frameLast = 0;
  for (const L5TransmitOperation* operation : dropped) {
    // The messages of one frame lie next to each other in the queue.
    if (frames == 0 || operation->FrameNumberGet() != frameLast) ++frames;
    frameLast = operation->FrameNumberGet();
    bytes += operation->BytesGet();
    delete operation;
  }
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::BufferQueueSubmit frames dropped! Frames:%u Bytes:%llu\n",
                   frames, static_cast<unsigned long long>(bytes));
  std::lock_guard guard(m_ObserverLock);
  if (m_pFrameObserver) m_pFrameObserver->FramesDropped(frames);
}

void L5ThreadTransmitter::FrameObserverSet(L5TransmitFrameObserver* observer) {
  // Both reports are made under this lock, so once a call with null returns, no report is running
  // and the old observer can go.
  std::lock_guard guard(m_ObserverLock);
  m_pFrameObserver = observer;
}

void L5ThreadTransmitter::FrameSending_(const L5TransmitOperation& operation) {
  // Counted before the send: a quick viewer may acknowledge before it returns.
  if (!operation.IsFrame() || operation.FrameNumberGet() == m_FrameSending.load()) return;
  m_FrameSending.store(operation.FrameNumberGet());
  std::lock_guard guard(m_ObserverLock);
  if (m_pFrameObserver) m_pFrameObserver->FrameHandedOut();
}

// The notification is needed because the thread may sit in an endless wait begun with the old
// values; it takes over the new ones when it wakes. The factory is used under the same lock, so
// after a call with null the thread no longer touches the old one.
void L5ThreadTransmitter::PingIntervalSet(L5TransmitBufferFactory* factory, uint32_t idleWaitMs,
                                          uint32_t pingPeriodMs) {
  {
    std::lock_guard guard(m_PingLock);
    m_pPingFactory = factory;
    m_IdleWaitMs = idleWaitMs;
    m_PingPeriodMs = pingPeriodMs;
  }
  m_Notifications.Submit(PLA_NOTIFICATION_PRIORITY_02);
}

bool L5ThreadTransmitter::NotificationGet_(PLA_NOTIFICATION& code, uint32_t waitMs) {
  return m_Notifications.GetNextAvailable(code, waitMs);
}

void L5ThreadTransmitter::SendFailure_() {
  // The caller holds the send lock, which guards the flag; the transport is cancelled only for the
  // first failure.
  if (m_SendFailed) return;
  m_SendFailed = true;
  // The receive then fails too, and the connection is reported lost.
  if (m_pTransport) m_pTransport->IoCancel(false);
}

// Ends when the queue is empty or an exit is requested; in the latter case the rest stays queued
// for Run to delete.
void L5ThreadTransmitter::TransmitBatch_(L5TransmitBufferQueue& sent) {
  while (!m_ExitRequested) {
    L5TransmitOperation* operation = m_Queue.PopFront();
    if (!operation) break;
    // After a failure the queue is still emptied, but by deleting, so messages do not pile up
    // behind a dead stream.
    if (m_SendFailed) {
      delete operation;
      continue;
    }
    FrameSending_(*operation);
    if (operation->Transmit(m_pTransport)) {
      sent.Push(operation);
    } else {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::Transmit_ pBufferCurrent->Transmit failed!\n");
      delete operation;
      SendFailure_();
    }
  }
}

// The ping does not pass through the queue. It is built under the ping lock and sent under the
// send lock, one after the other, so a send that blocks does not hold up PingIntervalSet.
void L5ThreadTransmitter::PingTransmit_(uint32_t pingValue, L5TransmitBufferQueue& sent) {
  ItsviewCommSvcTransmitBuffer* ping = nullptr;
  {
    // Held while the factory is used: its service may be discarded meanwhile.
    std::lock_guard guard(m_PingLock);
    if (!m_pPingFactory) {
      L5UtilDebugTrace(L5_TRACE_FAILURE,
                       L"L5ThreadTransmitter::PingTransmitterInitialize_ failed! nullptr == pTransmitBufferFactory\n");
    } else if (!(ping = m_pPingFactory->CreatePing(pingValue, SMPL_PING_OPTION_SERVER_IDLE))) {
      L5UtilDebugTrace(L5_TRACE_FAILURE,
                       L"L5ThreadTransmitter::PingTransmitterInitialize_ failed! pTransmitBufferFactory->CreatePing\n");
    }
  }
  if (!ping) {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::Run PingTransmitterInitialize_ failed!\n");
    return;
  }
  auto* operation = new L5TransmitOperation(ping);
  // Under the send lock like every other message, so a stop can cancel it.
  std::lock_guard guard(m_SendLock);
  // Checked again under the lock, as a stop or a failure may have come while the ping was built.
  if (m_ExitRequested || m_SendFailed) {
    delete operation;
  } else if (operation->Transmit(m_pTransport)) {
    sent.Push(operation);
  } else {
    L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::Run pTransmitter->Transmit failed!\n");
    delete operation;
    SendFailure_();
  }
}

void L5ThreadTransmitter::Run() {
  L5UtilDebugTrace(L5_TRACE_OPERATION | L5_TRACE_TRANSMITTER, L">> L5ThreadTransmitter::Run\n");
  ThreadPrioritySet(15);
  L5TransmitBufferQueue sent;
  // No idle ping is sent until PingIntervalSet has supplied a finite wait.
  uint32_t waitMs = PLS_INFINITE;
  uint32_t pingValue = 0;
  for (;;) {
    try {
      PLA_NOTIFICATION code = PLA_NOTIFICATION_TIMEOUT;
      if (!NotificationGet_(code, waitMs)) break;
      switch (code) {
        case PLA_NOTIFICATION_PRIORITY_02: {
          L5UtilDebugTrace(L5_TRACE_TRANSMITTER,
                           L"L5ThreadTransmitter::Run PLA_NOTIFICATION_PRIORITY_02 (ping interval set)\n");
          std::lock_guard guard(m_PingLock);
          waitMs = m_IdleWaitMs;
          // The ping carries whole seconds, rounded down: 15000 ms gives 15 and 1500 ms gives 1.
          pingValue = m_PingPeriodMs / 1000;
          break;
        }
        case PLA_NOTIFICATION_PRIORITY_01: {
          L5UtilDebugTrace(L5_TRACE_TRANSMITTER,
                           L"L5ThreadTransmitter::Run PLA_NOTIFICATION_PRIORITY_01 (transmission requested)\n");
          std::lock_guard guard(m_SendLock);
          // One pass takes everything queued, so a later notification may find the queue empty,
          // which does no harm.
          TransmitBatch_(sent);
          sent.ReleaseCompleted();
          break;
        }
        case PLA_NOTIFICATION_TIMEOUT:
          L5UtilDebugTrace(L5_TRACE_TRANSMITTER, L"L5ThreadTransmitter::Run WAIT_TIMEOUT IDLE -> PING REQUEST\n");
          PingTransmit_(pingValue, sent);
          break;
        default:
          L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ThreadTransmitter::Run failed! Invalid Notification:%d\n", code);
          break;
      }
    } catch (const std::exception& exception) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"EXCEPTION! %S failed! %s\n", L"Run", exception.what());
      // An exception costs one turn, not the thread; the pause keeps one that repeats from
      // spinning the loop.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    } catch (...) {
      L5UtilDebugTrace(L5_TRACE_FAILURE, L"EXCEPTION! %S failed!\n", L"Run");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  sent.DrainAndDelete();
  // Closed before the drain: a later submit is refused and deletes its own operation, so none is
  // left behind in a queue that nobody reads.
  m_Queue.Close();
  m_Queue.DrainAndDelete();
  L5UtilDebugTrace(L5_TRACE_OPERATION | L5_TRACE_TRANSMITTER, L"<< L5ThreadTransmitter::Run\n");
}
