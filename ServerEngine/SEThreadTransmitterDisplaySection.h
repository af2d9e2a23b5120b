#pragma once
// The section transmitter of a display pipeline: wraps every finished codec
// task of a frame into a display buffer and hands it to the viewers of the
// section, then tells the frame processor that the frame is out.
#include <atomic>
#include <cstdint>
#include <string>

#include "ISEDeviceLifetimeTargets.h"
#include "PLANotificationQueue.h"
#include "PLSEventManualReset.h"
#include "PLSThreadBase.h"
#include "SEDisplayMonitorSection.h"
#include "SETaskSchedulerCodec.h"

class SEThreadTransmitterDisplaySection : public PLSThreadBase {
 public:
  SEThreadTransmitterDisplaySection(const std::wstring& monitorName, SETaskSchedulerCodec* scheduler,
                                    SEListCommServicesDesktop* services, SEDisplayMonitorSectionSettings settings);
  ~SEThreadTransmitterDisplaySection() override;

  bool Start() override;
  void RequestExit();
  // Capture times of the frame whose tasks are being produced.
  void FrameSubmit(int64_t captureTimeLast, int64_t captureTimeFirst, uint32_t captureCount);
  // Until every task of the submitted frame was handed on or dropped.
  void FrameWait();

 protected:
  void Run() override;

 private:
  void TaskTransmit_(SETaskBase* task);

  std::atomic<bool> m_ExitRequested{false};
  PLANotificationQueue m_Queue;
  PLSEventManualReset m_EventDone;
  SETaskSchedulerCodec* const m_pScheduler;
  SEDisplayMonitorSection m_Section;
  SEListCommServicesDesktop* const m_pServices;
  // Written by FrameSubmit before the queue wakes the thread.
  int64_t m_CaptureTimeLast = 0;
  int64_t m_CaptureTimeFirst = 0;
  uint32_t m_CaptureCount = 0;
};
