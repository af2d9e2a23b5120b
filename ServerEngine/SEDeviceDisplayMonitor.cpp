/*
 * Turns what the display layer reports about one monitor into work for three receivers: the
 * display connections in the list, the main loop behind the events object, and the frame
 * processor. A monitor starts hidden. Showing it starts the processor and arms a resolution
 * update, so the next frame announces its size to the connections before it is submitted. Hiding
 * or disconnecting stops the processor. Sections that attach or detach act on a visible monitor
 * alone, because showing a hidden one sends the visibility and starts the processor anyway.
 */
#include "SEDeviceDisplayMonitor.h"

#include <cstring>

#include "SEComSvcListIteratorTransmit.h"
#include "SEComSvcListIteratorUpdate.h"
#include "SEDeviceEvents.h"
#include "SEListCommServices.h"
#include "SEUtil.h"

namespace {

std::string Utf8(const std::wstring& text) { return SEUtilWideToUtf8(text.c_str()); }

}  // namespace

SEDeviceDisplayMonitor::SEDeviceDisplayMonitor(const std::wstring& monitorName, SEListCommServicesDesktop* displayList,
                                               SEDeviceEvents* events,
                                               std::unique_ptr<ISEThreadFrameProcessorDisplay> frameProcessor)
    : m_MonitorName(monitorName),
      m_pEvents(events),
      m_pDisplayList(displayList),
      m_pFrameProcessor(std::move(frameProcessor)) {}

SEDeviceDisplayMonitor::~SEDeviceDisplayMonitor() = default;

// Packs a header and count modes into one byte block, which GetMonitorDescription later lends out.
// Both arrays must hold count entries. The old block is overwritten or reallocated, so a pointer
// taken from it earlier must not be used after this call.
bool SEDeviceDisplayMonitor::SetMonitorDescription(uint32_t count, const uint32_t* widths, const uint32_t* heights,
                                                   uint32_t framesPerSecond) {
  m_DescriptionSize = MonitorDescriptionInfoSize(count);
  m_MonitorDescriptionInfo.assign(m_DescriptionSize, 0);
  uint8_t* info = m_MonitorDescriptionInfo.data();
  const uint32_t reserved = 0;
  std::memcpy(info + offsetof(MonitorDescriptionInfo, Reserved), &reserved, sizeof(reserved));
  std::memcpy(info + offsetof(MonitorDescriptionInfo, CountModes), &count, sizeof(count));
  for (uint32_t i = 0; i < count; ++i) {
    // Mode i lands i * sizeof(mode) bytes after the start of Modes, so with three modes the last
    // one sits two mode sizes in. The modes differ in size but share one frame rate.
    const MonitorDescriptionMode mode{widths[i], heights[i], 0, framesPerSecond};
    std::memcpy(info + offsetof(MonitorDescriptionInfo, Modes) + i * sizeof(mode), &mode, sizeof(mode));
  }
  return true;
}

// Lends a pointer into the member vector, not a copy. It holds until the next
// SetMonitorDescription or OnDisconnected. Without a description the caller gets null and size 0.
bool SEDeviceDisplayMonitor::GetMonitorDescription(void** info, uint32_t* infoSize, void**, uint32_t*) {
  // No descriptor block is built: the descriptor outs stay as the caller set them.
  *info = m_MonitorDescriptionInfo.empty() ? nullptr : m_MonitorDescriptionInfo.data();
  *infoSize = m_DescriptionSize;
  return true;
}

void SEDeviceDisplayMonitor::ProcessorTrigger_(void (ISEThreadFrameProcessorDisplay::*trigger)()) {
  if (m_pFrameProcessor) (m_pFrameProcessor.get()->*trigger)();
}

// The number of list items is read before the iteration starts and travels with the 0 or 1 for the
// visibility.
void SEDeviceDisplayMonitor::VisibilityTransmit_(bool visible) {
  SEComSvcListIteratorDisplayTransmitVisibility transmit(m_MonitorName, visible ? 1 : 0,
                                                         static_cast<int32_t>(m_pDisplayList->CountItemsGet()));
  m_pDisplayList->Iterate(transmit, false);
}

// The newcomer missed the transmit made when the monitor was shown, so it is repeated here. The
// pipeline reset for this device is triggered before the high quality frame is asked for.
void SEDeviceDisplayMonitor::SectionAttach(const std::wstring& deviceIdentification) {
  if (!IsVisible()) return;
  VisibilityTransmit_(true);
  if (m_pFrameProcessor) m_pFrameProcessor->TriggerPipelineReset(deviceIdentification);
  ProcessorTrigger_(&ISEThreadFrameProcessorDisplay::TriggerFrameHighQuality);
}

// Unlike an attach, this names no device: the processor is told to adjust its pipelines, then to
// deliver a high quality frame.
void SEDeviceDisplayMonitor::SectionDetach() {
  if (!IsVisible()) return;
  VisibilityTransmit_(true);
  ProcessorTrigger_(&ISEThreadFrameProcessorDisplay::TriggerPipelinesAdjust);
  ProcessorTrigger_(&ISEThreadFrameProcessorDisplay::TriggerFrameHighQuality);
}

void SEDeviceDisplayMonitor::OnInitialized() {
  SEUtilDebugTrace(SE_TRACE_MONITOR, L"SEDeviceDisplayMonitor::OnInitialized\n");
  VisibilityTransmit_(false);
}

void SEDeviceDisplayMonitor::VisibilitySet(bool visible, void** renderAdapter) {
  SEUtilDebugTrace(SE_TRACE_MONITOR, L"SEDeviceDisplayMonitor::VisibilitySet %d\n", static_cast<int>(visible));
  // A repeated value ends here, so the processor is not started or stopped twice and the main loop
  // gets no duplicate event.
  if (visible == IsVisible()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceDisplayMonitor::VisibilitySet failed! IsVisible:%d\n",
                     static_cast<int>(visible));
    return;
  }
  // Stored before the reports go out, so code that calls IsVisible in response to them sees the
  // new state.
  m_Visible.store(visible);
  m_pEvents->OnVisibility(m_MonitorName, visible, m_FirstFramePending);
  if (!visible) {
    // The processor is stopped before the connections hear that the monitor is hidden.
    ProcessorTrigger_(&ISEThreadFrameProcessorDisplay::Stop);
    VisibilityTransmit_(false);
    return;
  }
  if (!renderAdapter) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceDisplayMonitor::VisibilitySet failed! nullptr Render Adapter (This should never "
                     L"happen.)\n");
    return;
  }
  VisibilityTransmit_(true);
  // The fragment reset reaches the connections before Start, ahead of frames from the new run.
  SEComSvcListIteratorDisplayTransmitFragmentReset reset(m_MonitorName);
  m_pDisplayList->Iterate(reset, false);
  bool flag = false;
  // Start needs the adapter itself, hence the null test above. What it leaves in flag is not used.
  if (m_pFrameProcessor) m_pFrameProcessor->Start(*renderAdapter, &flag);
  m_ResolutionUpdatePending = true;
}

// The flags pick one of three paths, and high quality wins when both bits are set. That path
// submits no pixels, it just triggers the processor. Regions and pixel buffer matter for a regular
// frame alone.
void SEDeviceDisplayMonitor::FrameBufferUpdate(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer,
                                               uint32_t, const UpdateRegion* regions, uint32_t count, uint64_t,
                                               uint32_t updateFlags) {
  SEUtilDebugTrace(SE_TRACE_MONITOR, L"SEDeviceDisplayMonitor::FrameBufferUpdate %s UpdateFlags:0x%x\n",
                   Utf8(m_MonitorName).c_str(), updateFlags);
  bool changed = false;
  // One-shot: the first frame after a show passes its mode size to the connections, and changed
  // can be true for that frame alone.
  if (m_ResolutionUpdatePending) {
    m_ResolutionUpdatePending = false;
    SEComSvcListIteratorDisplayUnassignedUpdateResolution update(
        m_MonitorName, static_cast<int32_t>(mode.CountPixelsWidth), static_cast<int32_t>(mode.CountPixelsHeight));
    m_pDisplayList->Iterate(update, true);
    changed = update.IsChanged();
  }
  if (updateFlags & FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY) {
    ProcessorTrigger_(&ISEThreadFrameProcessorDisplay::TriggerFrameHighQuality);
  } else if (updateFlags & FRAME_BUFFER_UPDATE_FLAG_LEGACY) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceDisplayMonitor::FrameBufferUpdate %s LEGACY - NOT SUPPORTED\n",
                     Utf8(m_MonitorName).c_str());
  } else if (m_pFrameProcessor) {
    m_pFrameProcessor->SubmitFrameRegular(mode, pixelBuffer, regions, count, changed);
  }
  // Cleared by the first frame on whichever path it took. Showing the monitor again does not set
  // it, so later visibility events report false.
  m_FirstFramePending = false;
}

// Ends the connections first, then frees the description, stops the processor and has the main
// loop unplug the touch and pen devices.
void SEDeviceDisplayMonitor::OnDisconnected() {
  SEComSvcListIteratorDisplayDisconnect disconnect(m_MonitorName);
  m_pDisplayList->IterateHeld(disconnect);
  m_MonitorDescriptionInfo.clear();
  m_MonitorDescriptionInfo.shrink_to_fit();
  // Kept in step with the emptied vector, so GetMonitorDescription reports null together with size
  // 0.
  m_DescriptionSize = 0;
  ProcessorTrigger_(&ISEThreadFrameProcessorDisplay::Stop);
  m_pEvents->OnUnplugged(m_MonitorName);
  m_Visible.store(false);
}

void SEDeviceDisplayMonitor::Ping() {
  SEUtilDebugTrace(SE_TRACE_MONITOR, L"SEDeviceDisplayMonitor::Ping NOT IMPLEMENTED\n");
}

void SEDeviceDisplayMonitor::CursorPositionSet(int32_t x, int32_t y, bool visible) {
  SEUtilDebugTrace(SE_TRACE_MONITOR,
                   L"SEDeviceDisplayMonitor::CursorPositionSet X:%d Y:%d IsVisible:%d NOT IMPLEMENTED\n", x, y,
                   static_cast<int>(visible));
}

void SEDeviceDisplayMonitor::CursorShapeSet(void*, int32_t width, int32_t height, int32_t pitch) {
  SEUtilDebugTrace(SE_TRACE_MONITOR,
                   L"SEDeviceDisplayMonitor::CursorShapeSet Width:%d Height:%d Pitch:%d NOT IMPLEMENTED\n", width,
                   height, pitch);
}
