/*
 * Runs a virtual display from creation to removal and feeds its frames to the engine's instance.
 * Start reads the mode, creates the display and starts the capture on the calling thread, then
 * launches Run. The capture and Run meet in m_HandOff, which holds the latest pixel buffer and the
 * dirty rectangles under its own lock, while m_Queue wakes Run. RequestExit ends the loop, after
 * which Run itself takes the display down, so the owner must wait for the thread before deleting
 * the object.
 */
#include "ALThreadMonitor.h"

#include <string>
#include <vector>

#include "ALUtilDebugTrace.h"

ALThreadMonitor::ALThreadMonitor(VirtualDisplayManagerHandle initialManager) : m_Manager(initialManager) {}

ALThreadMonitor::~ALThreadMonitor() = default;

bool ALThreadMonitor::Start(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex,
                            uint64_t timing, uint32_t) {
  ALUtilDebugTrace(AL_TRACE_MONITOR_START_STOP, L"ALThreadMonitor::Start AdapterConnectorIndex:%d\n",
                   adapterConnectorIndex);
  m_Exit.store(0);
  m_StopMode.store(0);
  m_AdapterConnectorIndex.store(adapterConnectorIndex);
  // The second index is the connector index moved up by 256, so connector 3 gets 259.
  m_SecondIndex = adapterConnectorIndex + 256;
  m_pDisplayMonitorInstance = instance;
  // The upper half of timing is the quiet time in milliseconds that Run waits after a frame:
  // 0x000001F400000000 gives 500.
  m_FrameQuietTime = static_cast<uint32_t>(timing >> 32);
  m_Queue.Initialize();

  m_Manager = VirtualDisplayManagerCreate();
  if (!m_Manager) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Start failed! VirtualDisplayManagerCreate\n");
    return false;
  }
  if (!Plug_()) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Start failed! Plug_ m_AdapterConnectorIndex:%d\n",
                     adapterConnectorIndex);
    Release_();
    return false;
  }
  // The thread starts last, so Run finds the mode, manager and queue already set up.
  if (!PLSThreadBase::Start()) {
    ALUtilDebugTrace(AL_TRACE_FAILURE,
                     L"ALThreadMonitor::Start failed! PLSThreadBase::Start m_AdapterConnectorIndex:%d\n",
                     adapterConnectorIndex);
    Release_();
    return false;
  }
  return true;
}

// Cleans up when Start fails, before any thread runs; after a successful start DisplayUnplug_ does
// this work. The stream is stopped before its manager is released.
void ALThreadMonitor::Release_() {
  stopStream(m_Manager);
  VirtualDisplayManagerRelease(m_Manager);
  m_Manager = nullptr;
}

bool ALThreadMonitor::Plug_() {
  if (!ResolutionGet_()) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Plug_ failed! ResolutionGet_\n");
    return false;
  }
  const int32_t index = m_AdapterConnectorIndex.load();
  const std::string name = "tessaview Display " + std::to_string(index);
  const int width = static_cast<int>(m_Mode.CountPixelsWidth);
  const int height = static_cast<int>(m_Mode.CountPixelsHeight);
  const int fps = static_cast<int>(m_Mode.CountFramesPerSec);
  if (!addVirtualDisplay(m_Manager, index, width, height, fps, name)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Plug_ failed! addVirtualDisplay\n");
    return false;
  }
  // The capture receives the address of m_HandOff, so this object must outlive the stream. Frames
  // may arrive from here on, before Run has attached its queue.
  if (!startStream(m_Manager, &m_HandOff, width, height, fps)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Plug_ failed! startStream\n");
    return false;
  }
  return true;
}

bool ALThreadMonitor::ResolutionGet_() {
  void* info = nullptr;
  void* descriptor = nullptr;
  uint32_t infoSize = 0, descriptorSize = 0;
  IkorvidApiDisplayMonitorInstance* instance = m_pDisplayMonitorInstance.load();
  if (!instance || !instance->GetMonitorDescription(&info, &infoSize, &descriptor, &descriptorSize)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE,
                     L"ALThreadMonitor::Plug_ failed! m_pDisplayMonitorInstance->GetMonitorDescription\n");
    return false;
  }
  // The fixed part must fit before CountModes can be read; only then can the size needed for that
  // many modes be compared with infoSize.
  if (!info || infoSize < MonitorDescriptionInfoSize(0)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Plug_ failed! Invalid monitor description\n");
    return false;
  }
  const auto* description = static_cast<const MonitorDescriptionInfo*>(info);
  // Never read modes past the size the instance reported.
  const uint32_t count = description->CountModes;
  if (count == 0 || MonitorDescriptionInfoSize(count) > infoSize) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Plug_ failed! 0 resolution\n");
    return false;
  }
  // One mode with a zero width or height rejects the whole description, although only the first
  // mode is used below.
  for (uint32_t i = 0; i < count; ++i) {
    const MonitorDescriptionMode& mode = description->Modes[i];
    if (mode.CountPixelsWidth == 0 || mode.CountPixelsHeight == 0) {
      ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALThreadMonitor::Plug_ failed! Invalid resolution %dx%d\n",
                       mode.CountPixelsWidth, mode.CountPixelsHeight);
      return false;
    }
  }
  m_Mode = {};
  m_Mode.CountPixelsWidth = description->Modes[0].CountPixelsWidth;
  m_Mode.CountPixelsHeight = description->Modes[0].CountPixelsHeight;
  m_Mode.CountFramesPerSec = description->Modes[0].CountFramesPerSec;
  return true;
}

void ALThreadMonitor::RequestExit(int32_t mode) {
  ALUtilDebugTrace(AL_TRACE_MONITOR_START_STOP, L"ALThreadMonitor::RequestExit m_AdapterConnectorIndex:%d\n",
                   m_AdapterConnectorIndex.load());
  m_StopMode.store(mode);
  // m_Exit breaks the inner frame loop of Run, which could otherwise keep going while frames
  // arrive; the queue request addresses the outer wait. The call does not wait for the thread.
  m_Exit.exchange(1);
  m_Queue.RequestExit();
}

void ALThreadMonitor::NotificationQueueAttach(PLANotificationQueue* queue) {
  // The queue is stored before the check for a waiting frame. In the opposite order, a frame
  // arriving between the two steps would be missed by the check and would also find no queue to
  // notify. Submit is called after the lock is released.
  m_HandOff.m_pNotificationQueue.store(queue);
  pthread_mutex_lock(&m_HandOff.m_Lock);
  const bool pending = m_HandOff.m_pPixelBufferLatest && !m_HandOff.m_RectsDirty.empty();
  pthread_mutex_unlock(&m_HandOff.m_Lock);
  if (pending) queue->Submit(PLA_NOTIFICATION_PRIORITY_01);
}

// Moves the latest buffer out of the hand-off, so the caller must release it. Returns false when
// no frame is waiting; rects is overwritten either way.
bool ALThreadMonitor::FrameTake(platform::PixelBufferRef& buffer, std::vector<_RECT>& rects) {
  pthread_mutex_lock(&m_HandOff.m_Lock);
  buffer = m_HandOff.m_pPixelBufferLatest;
  m_HandOff.m_pPixelBufferLatest = nullptr;
  rects.swap(m_HandOff.m_RectsDirty);
  // After the swap the hand-off holds the caller's old rectangles, which would be reported again
  // with the next frame if they were not cleared.
  m_HandOff.m_RectsDirty.clear();
  pthread_mutex_unlock(&m_HandOff.m_Lock);
  return buffer != nullptr;
}

void ALThreadMonitor::Run() {
  const int32_t index = m_AdapterConnectorIndex.load();
  ALUtilDebugTrace(AL_TRACE_MONITOR_ENTRY_EXIT, L">> ALThreadMonitor::Run m_AdapterConnectorIndex:%d\n", index);
  ThreadPrioritySet(15);
  uint64_t renderAdapter = 0;
  void* renderAdapterPointer = &renderAdapter;
  IkorvidApiDisplayMonitorInstance* instance = m_pDisplayMonitorInstance.load();
  instance->OnInitialized();
  instance->VisibilitySet(true, &renderAdapterPointer);
  // Attached only after the instance is initialised and visible; a frame captured earlier stays in
  // the hand-off and is announced now.
  NotificationQueueAttach(&m_Queue);

  uint32_t waitMs = 0xFFFFFFFF;
  PLA_NOTIFICATION code = 0;
  std::vector<_RECT> rects;
  std::vector<UpdateRegion> regions;
  while (m_Queue.GetNextAvailable(code, waitMs)) {
    if (code == PLA_NOTIFICATION_TIMEOUT) {
      ALUtilDebugTrace(AL_TRACE_MONITOR_NOTIFICATION,
                       L"ALThreadMonitor::Run PLA_NOTIFICATION_TIMEOUT AdapterConnectorIndex:%d\n", index);
      // The picture has been still for the quiet time, so one update without buffer or regions
      // asks for high quality. The wait then returns to its initial value, so this is not repeated
      // until another frame has been handled.
      instance->FrameBufferUpdate(m_Mode, nullptr, 0, nullptr, 0, 0,
                                                   FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY);
      waitMs = 0xFFFFFFFF;
    } else if (code == PLA_NOTIFICATION_PRIORITY_01) {
      ALUtilDebugTrace(AL_TRACE_MONITOR_NOTIFICATION,
                       L"ALThreadMonitor::Run FRAME BUFFER UPDATE AdapterConnectorIndex:%d\n", index);
      platform::PixelBufferRef buffer = nullptr;
      // One notification may stand for several frames, so frames are taken until none is left or
      // exit is requested.
      while (m_Exit.load() == 0 && FrameTake(buffer, rects)) {
        regions.clear();
        // Each dirty rectangle is paired with its own top left corner as the position, so regions
        // keep their place.
        for (const _RECT& r : rects) regions.push_back(UpdateRegion{r.left, r.top, r});
        instance->FrameBufferUpdate(m_Mode, buffer, static_cast<uint32_t>(buffer->BytesPerRow()),
                                                     regions.data(), static_cast<uint32_t>(regions.size()), 0, 0);
        buffer->Release();
      }
      // Every frame notification restarts the quiet period.
      waitMs = m_FrameQuietTime;
    } else {
      ALUtilDebugTrace(AL_TRACE_MONITOR_WAIT,
                       L"ALThreadMonitor::Run WaitForMultipleObjects unexpected result:%d. AdapterConnectorIndex:%d\n",
                       code, index);
    }
  }
  instance->VisibilitySet(false, &renderAdapterPointer);
  DisplayUnplug_();
  ALUtilDebugTrace(AL_TRACE_MONITOR_ENTRY_EXIT, L"<< ALThreadMonitor::Run exit... AdapterConnectorIndex:%d\n", index);
}

void ALThreadMonitor::DisplayUnplug_() {
  // The pointer is cleared before the instance is told, so DisplayMonitorInstanceGet returns null
  // from here on. This must run only once per start, because a second call would find null.
  m_pDisplayMonitorInstance.exchange(nullptr)->OnDisconnected();
  // Detaches the hand-off synchronously: no frame arrives after this.
  stopStream(m_Manager);
  if (m_Manager) {
    VirtualDisplayManagerRelease(m_Manager);
    m_Manager = nullptr;
  }
}
