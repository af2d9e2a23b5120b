/*
 * Sends the encoded results of one display section to the connected desktop services, on a thread
 * of its own. FrameSubmit stores the frame's capture data and wakes Run, which takes completed
 * tasks from the scheduler, passes each to TaskTransmit_ and deletes it. FrameWait blocks until
 * that drain has ended, so callers pair the two for each frame.
 */
#include "SEThreadTransmitterDisplaySection.h"

#include <new>

#include "L5L6BufferDisplay.h"
#include "SEComSvcListIteratorTransmit.h"
#include "SEComSvcListIteratorUpdate.h"
#include "SEEncodingType.h"
#include "SEListCommServices.h"
#include "SEUtil.h"

namespace {

constexpr int32_t kPriorityHighest = 15;
constexpr int32_t kErrorNoEncodedH264 = 5;

}  // namespace

SEThreadTransmitterDisplaySection::SEThreadTransmitterDisplaySection(const std::wstring& monitorName,
                                                                     SETaskSchedulerCodec* scheduler,
                                                                     SEListCommServicesDesktop* services,
                                                                     SEDisplayMonitorSectionSettings settings)
    : m_pScheduler(scheduler), m_Section(monitorName), m_pServices(services) {
  m_Section.SettingsSet(settings);
}

SEThreadTransmitterDisplaySection::~SEThreadTransmitterDisplaySection() {
  // Run uses the members, so the thread has to end before they are destroyed.
  RequestExit();
  Wait(PLS_INFINITE);
}

bool SEThreadTransmitterDisplaySection::Start() {
  m_ExitRequested = false;
  m_Queue.Initialize();
  m_EventDone.Reset();
  return PLSThreadBase::Start();
}

void SEThreadTransmitterDisplaySection::RequestExit() {
  m_ExitRequested = true;
  m_Queue.RequestExit();
}

void SEThreadTransmitterDisplaySection::FrameSubmit(int64_t captureTimeLast, int64_t captureTimeFirst,
                                                    uint32_t captureCount) {
  // Stored before the notification because the worker reads these without a lock. Submitting
  // another frame before FrameWait returns could change them while sections of the earlier one are
  // still being sent.
  m_CaptureTimeLast = captureTimeLast;
  m_CaptureTimeFirst = captureTimeFirst;
  m_CaptureCount = captureCount;
  // Reset must precede Submit: in the reverse order a quick worker's Set could be erased, leaving
  // FrameWait blocked.
  m_EventDone.Reset();
  m_Queue.Submit(PLA_NOTIFICATION_PRIORITY_01);
}

void SEThreadTransmitterDisplaySection::FrameWait() { m_EventDone.Wait(PLS_INFINITE); }

void SEThreadTransmitterDisplaySection::Run() {
  const std::string monitorName = SEUtilWideToUtf8(m_Section.NameGet().c_str());
  SEUtilDebugTrace(SE_TRACE_THREAD, L">>> SEThreadTransmitterDisplaySection::Run %s\n", monitorName.c_str());
  ThreadPrioritySet(kPriorityHighest);
  PLA_NOTIFICATION code = PLA_NOTIFICATION_TIMEOUT;
  while (m_Queue.GetNextAvailable(code, PLS_INFINITE)) {
    if (code != PLA_NOTIFICATION_PRIORITY_01) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadTransmitterDisplaySection::Run failed! Unexpected notification:%d\n",
                       code);
      continue;
    }
    while (SETaskBase* task = m_pScheduler->TaskCompletedGet()) {
      // After an exit request the remaining tasks are still taken and deleted, but no longer sent.
      if (!m_ExitRequested) TaskTransmit_(task);
      delete task;
    }
    // Signals that the frame is worked off, not that it was delivered: failed sends end here too.
    m_EventDone.Set();
  }
  SEUtilDebugTrace(SE_TRACE_THREAD, L"<<< SEThreadTransmitterDisplaySection::Run %s\n", monitorName.c_str());
}

void SEThreadTransmitterDisplaySection::TaskTransmit_(SETaskBase* task) {
  _RECT rectangle{0, 0, 0, 0};
  int32_t pitch = 0;
  IsrvLibImgBufferEncoded* encoded = task->ResultGet(rectangle, pitch);
  if (!encoded) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadTransmitterDisplaySection::Run failed! nullptr encoded buffer (this should never "
                     L"happen)\n");
    // Only H264 sections report the missing buffer to the services; for other encodings the trace
    // is all that happens.
    if (m_Section.EncodingType == SE_ENCODING_TYPE_H264) {
      SEComSvcListIteratorDisplayTransmitError error(kErrorNoEncodedH264, m_Section.NameGet(), m_Section);
      m_pServices->Iterate(error, false);
    }
    return;
  }
  auto* display = new (std::nothrow) L5L6BufferDisplay(m_CaptureTimeLast, m_CaptureTimeFirst, m_CaptureCount);
  bool handedOver = false;
  if (display) {
    display->BufferEncodedSet(encoded);
    // This reference keeps the buffer alive throughout the iteration; the Release below gives up
    // only this one.
    display->AddRef();
    SEComSvcListIteratorDisplayTransmitFrame transmit(m_Section, display, pitch, rectangle);
    m_pServices->Iterate(transmit, false);
    handedOver = transmit.ResultGet();
    display->Release();
  }
  // Also reached when the display buffer could not be allocated, since handedOver then stays
  // false.
  if (!handedOver) {
    m_Section.SectionTrace(SE_TRACE_FAILURE, L"SEThreadTransmitterDisplaySection::Run failed!");
    SEComSvcListIteratorDisplayEnumerateSectionInfo sections(m_Section.NameGet(), SE_TRACE_FAILURE);
    m_pServices->Iterate(sections, false);
  }
}
