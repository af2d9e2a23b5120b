#pragma once
// The connection's sending thread: writes queued messages in order and sends
// an idle ping when it had nothing to send for the idle time.
#include <atomic>
#include <cstdint>
#include <vector>

#include "ItsviewCommLayer4TransportInstance.h"
#include "L5TransmitBufferQueue.h"
#include "L5TransmitFrameObserver.h"
#include "PLANotificationQueue.h"
#include "PLSLockLightWeight.h"
#include "PLSThreadBase.h"

class L5TransmitBufferFactory;

class L5ThreadTransmitter : public PLSThreadBase {
 public:
  // The transport is not owned: the receiver deletes it after this thread ended.
  explicit L5ThreadTransmitter(ItsviewCommLayer4TransportInstance* transport);
  ~L5ThreadTransmitter() override;

  bool Start() override;
  // Returns once no send is in progress; the caller joins the thread.
  void RequestExit();
  // Takes ownership of the operation; once the thread is stopping it is
  // deleted unsent. Frame messages beyond the queue's byte budget make older
  // whole frames go unsent.
  void BufferQueueSubmit(L5TransmitOperation* operation);
  // Told about frames handed out and dropped; null stops the reports.
  void FrameObserverSet(L5TransmitFrameObserver* observer);
  void PingIntervalSet(L5TransmitBufferFactory* factory, uint32_t idleWaitMs, uint32_t pingPeriodMs);

 protected:
  void Run() override;
  // The thread's wait for work: false once exit was requested, code 0 when the
  // wait ran out. Tests put a virtual clock here.
  virtual bool NotificationGet_(PLA_NOTIFICATION& code, uint32_t waitMs);
  PLANotificationQueue& NotificationsGet_() { return m_Notifications; }

 private:
  // With the send lock held: sends the queued messages in order.
  void TransmitBatch_(L5TransmitBufferQueue& sent);
  void PingTransmit_(uint32_t pingValue, L5TransmitBufferQueue& sent);
  // A failed send leaves the stream cut mid-message: nothing more may follow.
  void SendFailure_();
  void FramesDrop_(const std::vector<L5TransmitOperation*>& dropped);
  // With the send lock held, before a message is handed to the socket.
  void FrameSending_(const L5TransmitOperation& operation);

  ItsviewCommLayer4TransportInstance* m_pTransport;
  L5TransmitBufferQueue m_Queue;
  PLANotificationQueue m_Notifications;
  std::atomic<bool> m_ExitRequested{false};
  PLSLockLightWeight m_SendLock;
  PLSLockLightWeight m_PingLock;
  L5TransmitBufferFactory* m_pPingFactory = nullptr;
  uint32_t m_IdleWaitMs = 0xFFFFFFFF;
  uint32_t m_PingPeriodMs = 0;
  bool m_SendFailed = false;  // touched only under the send lock
  PLSLockLightWeight m_ObserverLock;
  L5TransmitFrameObserver* m_pFrameObserver = nullptr;
  // The frame whose messages are going out; its queued rest is never dropped.
  std::atomic<uint64_t> m_FrameSending{0};
};
