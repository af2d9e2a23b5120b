#pragma once
// One virtual monitor: creates its virtual display and capture on the caller's
// thread, then passes captured frames to the engine's monitor instance.
#include <atomic>
#include <cstdint>

#include "IkorvidApiDisplayMonitorInstance.h"
#include "PLANotificationQueue.h"
#include "PLSThreadBase.h"
#include "QueueUpdateFrameBuffer.h"
#include "VirtualDisplayManagerApi.h"

class ALThreadMonitor : public PLSThreadBase {
 public:
  explicit ALThreadMonitor(VirtualDisplayManagerHandle initialManager);
  ~ALThreadMonitor() override;

  bool Start(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex, uint64_t timing,
             uint32_t connectFlags);
  void RequestExit(int32_t mode);

  int32_t AdapterConnectorIndexGet() const { return m_AdapterConnectorIndex.load(); }
  int32_t SecondIndexGet() const { return m_SecondIndex; }
  IkorvidApiDisplayMonitorInstance* DisplayMonitorInstanceGet() const { return m_pDisplayMonitorInstance.load(); }

 protected:
  void Run() override;

 private:
  // Only the Start above, with what the thread needs, starts it.
  using PLSThreadBase::Start;
  bool Plug_();
  bool ResolutionGet_();
  void DisplayUnplug_();
  void Release_();
  void NotificationQueueAttach(PLANotificationQueue* queue);
  bool FrameTake(platform::PixelBufferRef& buffer, std::vector<_RECT>& rects);

  std::atomic<int32_t> m_AdapterConnectorIndex{-1};
  int32_t m_SecondIndex = 0;
  PLANotificationQueue m_Queue;
  std::atomic<uint32_t> m_Exit{0};
  std::atomic<IkorvidApiDisplayMonitorInstance*> m_pDisplayMonitorInstance{nullptr};
  VirtualDisplayManagerHandle m_Manager;
  QueueUpdateFrameBuffer m_HandOff;
  std::atomic<int32_t> m_StopMode{0};
  uint32_t m_FrameQuietTime = 0;
  MonitorDescriptionMode m_Mode;
};
