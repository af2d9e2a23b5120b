/*
 * Turns captured frames of one monitor into encoded output for the sections that show it. Capture
 * calls SubmitFrameRegular, which holds the newest pixel buffer, records what changed and posts a
 * notice; the thread in Run takes the notices and owns the pipelines, one per distinct section
 * settings. Frames may arrive faster than they are processed, so changes pile up under
 * m_DirtyRegionsLock until a pass takes them together with the newest buffer. Where m_SourceLock
 * and m_DirtyRegionsLock are both needed, the source lock is taken first.
 */
#include "SEThreadFrameProcessorDisplay.h"

#include <algorithm>

#include "SEComSvcListIteratorFind.h"
#include "SEComSvcListIteratorTransmit.h"
#include "SEComSvcListIteratorUpdate.h"
#include "SEListCommServices.h"
#include "SEUtil.h"
#include "SLIUtilRectangle.h"

namespace {

constexpr int32_t kPriorityHighest = 15;
// Past this many changed regions the pipelines copy their union.
constexpr size_t kChangedRegionsMax = 64;

constexpr PLA_NOTIFICATION kCodeReset = PLA_NOTIFICATION_PRIORITY_01;
constexpr PLA_NOTIFICATION kCodeAdjust = PLA_NOTIFICATION_PRIORITY_02;
constexpr PLA_NOTIFICATION kCodeProcess = PLA_NOTIFICATION_PRIORITY_03;
constexpr PLA_NOTIFICATION kCodeHighQuality = PLA_NOTIFICATION_PRIORITY_04;

bool RectangleIsZero_(const _RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Grows r to take in other; an all-zero r holds nothing yet.
void RectangleJoin_(_RECT& r, const _RECT& other, uint32_t width, uint32_t height) {
  if (RectangleIsZero_(r))
    r = other;
  else
    tsviewLibImgUtilRectangleUnion(r, other, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

}  // namespace

SEThreadFrameProcessorDisplay::SEThreadFrameProcessorDisplay(const std::wstring& monitorName,
                                                             SEListCommServicesDesktop* services)
    : m_MonitorName(monitorName), m_MonitorNameUtf8(SEUtilWideToUtf8(monitorName.c_str())), m_pServices(services) {}

// Joins the thread while the members that Run uses still exist.
SEThreadFrameProcessorDisplay::~SEThreadFrameProcessorDisplay() { Stop(); }

bool SEThreadFrameProcessorDisplay::Start(void* renderAdapter, bool* flag) {
  // Cleared before the thread starts, because Run discards notices while it is set.
  m_Stopping = false;
  m_Queue.Initialize();
  m_pRenderAdapter = renderAdapter;
  if (flag) *flag = false;
  const bool started = PLSThreadBase::Start();
  m_Running = started;
  if (!started) SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadFrameProcessorDisplay::Start failed!\n");
  return started;
}

// The order matters: the flag turns new work away, the exit request ends the wait in Run, and the
// join makes sure that no pipeline still uses the frame when it is destroyed. A submit that had
// already passed Accepting_ tests the flag again under m_SourceLock, so it cannot bring a frame
// back afterwards.
void SEThreadFrameProcessorDisplay::Stop() {
  m_Stopping = true;
  m_Queue.RequestExit();
  Wait(PLS_INFINITE);
  {
    std::lock_guard<std::mutex> source(m_SourceLock);
    std::lock_guard<PLSLockLightWeight> pending(m_DirtyRegionsLock);
    m_FrameSourceIntermediate.Destroy();
    // With no size held, the first frame after a restart counts as changed whole.
    m_HeldWidth = 0;
    m_HeldHeight = 0;
  }
  m_Running = false;
}

// Refusal during a stop is expected and stays silent; a call while the thread is not running is
// traced with the name of the operation.
bool SEThreadFrameProcessorDisplay::Accepting_(const wchar_t* operation) const {
  if (m_Stopping) return false;
  if (m_Running) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadFrameProcessorDisplay::%ls failed! Invalid pipeline\n", operation);
  return false;
}

void SEThreadFrameProcessorDisplay::TriggerPipelinesAdjust() {
  if (Accepting_(L"TriggerPipelinesAdjust")) m_Queue.Submit(kCodeAdjust);
}

void SEThreadFrameProcessorDisplay::TriggerFrameHighQuality() {
  if (Accepting_(L"TriggerFrameHighQuality")) m_Queue.Submit(kCodeHighQuality);
}

void SEThreadFrameProcessorDisplay::TriggerPipelineReset(const std::wstring& deviceIdentification) {
  if (!Accepting_(L"TriggerPipelineReset")) return;
  {
    // The name is stored before the notice is posted, so the reset pass finds it. Names from
    // several calls may wait here, and one pass takes them all.
    std::lock_guard<PLSLockLightWeight> names(m_ResetNamesLock);
    m_ResetNamesPending.push_back(deviceIdentification);
  }
  m_Queue.Submit(kCodeReset);
}

void SEThreadFrameProcessorDisplay::SubmitFrameRegular(MonitorDescriptionMode mode,
                                                       platform::PixelBufferRef pixelBuffer,
                                                       const UpdateRegion* regions, uint32_t count, bool adjust) {
  if (!Accepting_(L"SubmitFrameRegular")) return;
  bool existed = false;
  {
    std::lock_guard<std::mutex> source(m_SourceLock);
    // A Stop that came in meanwhile has destroyed the frame: make no new one.
    if (m_Stopping) return;
    // Has to be asked before SourceFrameAcquire_ replaces the buffer. Only the answer matters, so
    // the extra reference is given back at once.
    platform::PixelBufferRef held = m_FrameSourceIntermediate.PixelBufferRetain();
    existed = held != nullptr;
    if (held) held->Release();
    if (!SourceUpdateRegionsValidate_(regions, count)) {
      SEUtilDebugTrace(SE_TRACE_PER_FRAME,
                       L"SEThreadFrameProcessorDisplay::SubmitFrameRegular failed! SourceUpdateRegionsValidate_ %s \n",
                       m_MonitorNameUtf8.c_str());
      // Its pixels are not taken: the next frame's regions no longer tell
      // all that differs from the intermediate frame.
      std::lock_guard<PLSLockLightWeight> pending(m_DirtyRegionsLock);
      // A zero size matches no usable frame in ChangedAdd_, which forces the next one to be copied
      // whole.
      m_HeldWidth = 0;
      m_HeldHeight = 0;
      return;
    }
    if (!SourceFrameAcquire_(mode, pixelBuffer, regions, count)) {
      SEUtilDebugTrace(SE_TRACE_FAILURE,
                       L"SEThreadFrameProcessorDisplay::SubmitFrameRegular failed! SourceFrameAcquire_ %s \n",
                       m_MonitorNameUtf8.c_str());
      return;
    }
  }
  // The first frame needs an adjust as well, since pipelines cannot be created without a buffer.
  // It is posted ahead of the process notice, and both are posted after m_SourceLock is released.
  if (adjust || !existed) TriggerPipelinesAdjust();
  m_Queue.Submit(kCodeProcess);
}

// No regions at all is valid and means that the whole frame counts as changed. A list is refused
// only if each entry is all zero: {0, 0, 0, 0} alone fails, but passes with {0, 0, 10, 10} beside
// it.
bool SEThreadFrameProcessorDisplay::SourceUpdateRegionsValidate_(const UpdateRegion* regions, uint32_t count) const {
  if (!regions || count == 0) return true;
  for (uint32_t i = 0; i < count; ++i)
    if (!RectangleIsZero_(regions[i].Rect)) return true;
  SEUtilDebugTrace(SE_TRACE_REGIONS,
                   L"SEThreadFrameProcessorDisplay::SourceUpdateRegionsValidate_ 0;0;0;0 CountUpdateRegions:%d\n",
                   count);
  return false;
}

// Called with m_SourceLock held. Without a buffer the held size is reset, so that the next good
// frame is taken whole; the buffer held before stays in place.
bool SEThreadFrameProcessorDisplay::SourceFrameAcquire_(const MonitorDescriptionMode& mode,
                                                        platform::PixelBufferRef pixelBuffer,
                                                        const UpdateRegion* regions, uint32_t count) {
  if (!pixelBuffer) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadFrameProcessorDisplay::SourceFrameAcquire_ failed! FrameSourceIntermediate.CopyFrom\n");
    std::lock_guard<PLSLockLightWeight> pending(m_DirtyRegionsLock);
    m_HeldWidth = 0;
    m_HeldHeight = 0;
    return false;
  }
  L6FrameDirtyRegions dirtyRegions;
  dirtyRegions.Initialize(mode.CountPixelsWidth, mode.CountPixelsHeight, regions, count);
  // The change list, the held buffer and the pending regions change under one lock, so a pass
  // never sees regions that belong to a buffer it did not get.
  std::lock_guard<PLSLockLightWeight> pending(m_DirtyRegionsLock);
  // The capture fills other buffers while this one is held: the pipelines
  // copy what changed straight out of it, and nobody copies it whole.
  ChangedAdd_(pixelBuffer, regions, count);
  m_FrameSourceIntermediate.Hold(pixelBuffer);
  m_DirtyRegionsPending.push_back(std::move(dirtyRegions));
  // Kept for DirtyRegionsCollapse_, which has to build a full-frame region without a frame at
  // hand.
  m_DirtyRegionsWidth = mode.CountPixelsWidth;
  m_DirtyRegionsHeight = mode.CountPixelsHeight;
  return true;
}

// Adds one capture's changes to those no pass has taken yet; the caller holds m_DirtyRegionsLock.
// For example, a switch from 1920 x 1080 to 1280 x 720 marks the whole frame, and the next 1280 x
// 720 capture with regions can be partial again.
void SEThreadFrameProcessorDisplay::ChangedAdd_(platform::PixelBufferRef pixelBuffer, const UpdateRegion* regions,
                                                uint32_t count) {
  const uint32_t width = pixelBuffer ? pixelBuffer->Width() : 0;
  const uint32_t height = pixelBuffer ? pixelBuffer->Height() : 0;
  // The regions tell what changed since the previous capture; that is all
  // that differs only when that capture is the buffer held, at the same size.
  const bool partial = regions && count > 0 && width == m_HeldWidth && height == m_HeldHeight && width > 0;
  m_HeldWidth = width;
  m_HeldHeight = height;
  if (!partial) {
    m_ChangedWhole = true;
    m_Changed.clear();
    return;
  }
  // An earlier capture already asks for a full copy, and single regions add nothing to that. The
  // mark stays until a pass takes it.
  if (m_ChangedWhole) return;
  for (uint32_t i = 0; i < count; ++i) {
    _RECT r = regions[i].Rect;
    tsviewLibImgUtilRectangleClamp(r, static_cast<int32_t>(width), static_cast<int32_t>(height));
    // A region left without area by the clamp has no pixels to copy.
    if (r.right > r.left && r.bottom > r.top) m_Changed.push_back(r);
  }
  // 64 regions are kept as they are; a 65th folds them into one rectangle, and the list grows
  // again from there. The union may take in unchanged pixels, which costs copying but loses no
  // change.
  if (m_Changed.size() <= kChangedRegionsMax) return;
  _RECT all{0, 0, 0, 0};
  for (const _RECT& r : m_Changed) RectangleJoin_(all, r, width, height);
  m_Changed.assign(1, all);
}

// The pipelines are a local of this thread, so they need no lock; other threads reach them only
// through notices.
void SEThreadFrameProcessorDisplay::Run() {
  SEUtilDebugTrace(SE_TRACE_FRAME_COMMAND | SE_TRACE_THREAD, L">>> SEThreadFrameProcessorDisplay::Run %s\n",
                   m_MonitorNameUtf8.c_str());
  ThreadPrioritySet(kPriorityHighest);
  Pipelines pipelines;
  PLA_NOTIFICATION code = PLA_NOTIFICATION_TIMEOUT;
  while (m_Queue.GetNextAvailable(code, PLS_INFINITE)) {
    // Keeps taking notices without acting on them until the queue reports the exit.
    if (m_Stopping) continue;
    switch (code) {
      case kCodeReset:
        SEUtilDebugTrace(SE_TRACE_FRAME_COMMAND, L"SEThreadFrameProcessorDisplay::Run PIPELINE RESET\n");
        PipelinesRearrange_(pipelines, true);
        break;
      case kCodeAdjust:
        SEUtilDebugTrace(SE_TRACE_FRAME_COMMAND, L"SEThreadFrameProcessorDisplay::Run PIPELINES ADJUST\n");
        PipelinesRearrange_(pipelines, false);
        break;
      case kCodeProcess:
        SEUtilDebugTrace(SE_TRACE_FRAME_COMMAND, L"SEThreadFrameProcessorDisplay::Run PIPELINES PROCESS\n");
        PipelinesProcess_(pipelines, false);
        break;
      case kCodeHighQuality:
        SEUtilDebugTrace(SE_TRACE_FRAME_COMMAND, L"SEThreadFrameProcessorDisplay::Run IMAGE HIGH QUALITY ENCODE\n");
        // The first pass takes the pending changes, so the second finds none unless a new frame
        // came in. Both still cover the whole frame, because highQuality marks each pipeline as
        // whole.
        PipelinesProcess_(pipelines, true);
        PipelinesProcess_(pipelines, true);
        break;
      default:
        SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadFrameProcessorDisplay::Run failed! Unexpected notification:%d\n",
                         code);
        break;
    }
  }
  // Done on this thread before Run returns, and so before the join in Stop lets the frame be
  // destroyed.
  for (auto& pipeline : pipelines) PipelineDelete_(pipeline);
  SEUtilDebugTrace(SE_TRACE_FRAME_COMMAND | SE_TRACE_THREAD, L"<<< SEThreadFrameProcessorDisplay::Run %s\n",
                   m_MonitorNameUtf8.c_str());
}

// Brings the pipelines in line with the sections now registered for the monitor. A reset removes
// just the pipelines of the named devices, an adjust removes those that no section wants; both
// then create what is missing, which is how a reset pipeline comes back fresh. With no sections an
// adjust leaves the list empty.
void SEThreadFrameProcessorDisplay::PipelinesRearrange_(Pipelines& pipelines, bool reset) {
  SEComSvcListIteratorDisplayEnumerateSectionInfo enumerate(m_MonitorName, SE_TRACE_DETAIL);
  m_pServices->Iterate(enumerate, false);
  std::vector<SEDisplayMonitorSectionSettings> sections;
  enumerate.ResultGet(sections);
  if (reset) {
    std::vector<std::wstring> names;
    {
      std::lock_guard<PLSLockLightWeight> pending(m_ResetNamesLock);
      // Takes the names of all resets asked for so far. A later reset notice may then find none
      // and removes nothing.
      names.swap(m_ResetNamesPending);
    }
    PipelinesTrace_(pipelines, L"> PIPELINE RESET");
    PipelinesReset_(pipelines, names);
  } else {
    PipelinesTrace_(pipelines, L"> PIPELINES ADJUST");
    PipelinesAdjust_(pipelines, sections);
  }
  if (sections.empty()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     reset ? L"SEThreadFrameProcessorDisplay::Run PIPELINE RESET failed! 0 sections\n"
                           : L"SEThreadFrameProcessorDisplay::Run PIPELINE ADJUST failed! 0 sections\n");
  } else {
    PipelinesCreateMissing_(pipelines, sections);
  }
  PipelinesTrace_(pipelines, reset ? L"< PIPELINE RESET" : L"< PIPELINES ADJUST");
  // Sent after the pipelines are rearranged, so that flow control and fragment state start over
  // against the new set.
  SEComSvcListIteratorDisplayFlowControlReset flowControlReset(m_MonitorName);
  m_pServices->Iterate(flowControlReset, false);
  SEComSvcListIteratorDisplayTransmitFragmentReset fragmentReset(m_MonitorName);
  m_pServices->Iterate(fragmentReset, false);
}

// Maps each device name to its section's settings and those to a pipeline. Matches move to a
// separate list at once, so a second name with the same settings finds nothing and the pipeline is
// deleted a single time. Names without a section are skipped.
void SEThreadFrameProcessorDisplay::PipelinesReset_(Pipelines& pipelines,
                                                    const std::vector<std::wstring>& deviceIdentifications) {
  Pipelines taken;
  for (const std::wstring& name : deviceIdentifications) {
    SEComSvcListIteratorDisplayFind find(name, true);
    m_pServices->Iterate(find, false);
    SEDisplayMonitorSectionSettings settings;
    if (!find.ResultSettingsGet(settings)) continue;
    const auto it = std::find_if(pipelines.begin(), pipelines.end(),
                                 [&](const auto& pipeline) { return pipeline->SettingsEqual(settings); });
    if (it == pipelines.end()) continue;
    taken.push_back(std::move(*it));
    pipelines.erase(it);
  }
  for (auto& pipeline : taken) PipelineDelete_(pipeline);
}

void SEThreadFrameProcessorDisplay::PipelinesAdjust_(Pipelines& pipelines,
                                                     const std::vector<SEDisplayMonitorSectionSettings>& sections) {
  for (auto it = pipelines.begin(); it != pipelines.end();) {
    const bool wanted = std::any_of(sections.begin(), sections.end(),
                                    [&](const auto& section) { return (*it)->SettingsEqual(section); });
    if (wanted) {
      ++it;
      continue;
    }
    // PipelineDelete_ leaves an empty pointer in the list, so the entry must be erased before
    // anything else walks it.
    PipelineDelete_(*it);
    it = pipelines.erase(it);
  }
}

// The search includes pipelines added earlier in the same loop: of three sections, two with equal
// settings, two pipelines result and the equal ones share theirs.
void SEThreadFrameProcessorDisplay::PipelinesCreateMissing_(
    Pipelines& pipelines, const std::vector<SEDisplayMonitorSectionSettings>& sections) {
  // This reference keeps the buffer alive through the whole loop, even if a new frame replaces it
  // meanwhile, and is given back at the end.
  const platform::PixelBufferRef intermediate = m_FrameSourceIntermediate.PixelBufferRetain();
  if (!intermediate) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadFrameProcessorDisplay::PipelinesCreateMissing_ failed! Frame source is not yet "
                     L"created...\n");
    return;
  }
  for (const SEDisplayMonitorSectionSettings& section : sections) {
    const bool present = std::any_of(pipelines.begin(), pipelines.end(),
                                     [&](const auto& pipeline) { return pipeline->SettingsEqual(section); });
    if (present) continue;
    auto pipeline = std::make_unique<SEDisplayPipeline>(m_MonitorName, m_pServices, section);
    if (pipeline->Initialize(intermediate, m_pRenderAdapter)) {
      pipelines.push_back(std::move(pipeline));
      continue;
    }
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEThreadFrameProcessorDisplay::PipelinesCreateMissing_ failed! pPipeline->Initialize\n");
    // Zero means that there is no code to pass on; the failure is then only traced.
    if (const uint32_t error = pipeline->ErrorCodeGet()) {
      SEComSvcListIteratorDisplayTransmitError transmit(static_cast<int32_t>(error), m_MonitorName, section);
      m_pServices->Iterate(transmit, false);
    }
  }
  intermediate->Release();
}

// Runs one batch through the pipelines. Targets are acquired first, then encoding, flow control
// and transmission are started for each pipeline, and waiting begins after the last one is
// started, so that pipelines overlap instead of running one after another. Without pipelines the
// pending changes are collapsed, or they would grow with each frame.
void SEThreadFrameProcessorDisplay::PipelinesProcess_(Pipelines& pipelines, bool highQuality) {
  if (pipelines.empty()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEThreadFrameProcessorDisplay::PipelinesProcess_ failed! No pipelines\n");
    DirtyRegionsCollapse_();
    return;
  }
  std::vector<L6FrameDirtyRegions> dirtyRegions;
  bool changedWhole = false;
  std::vector<_RECT> changed;
  platform::PixelBufferRef newest = nullptr;
  {
    // Changes and buffer are taken in one step. A frame arriving after this block belongs to the
    // next pass with both its regions and its buffer.
    std::lock_guard<PLSLockLightWeight> pending(m_DirtyRegionsLock);
    dirtyRegions.swap(m_DirtyRegionsPending);
    changedWhole = m_ChangedWhole;
    changed.swap(m_Changed);
    m_ChangedWhole = false;
    // The buffer that those changes lead to; nobody writes it while held.
    newest = m_FrameSourceIntermediate.PixelBufferRetain();
  }
  int64_t captureTimeLast = 0, captureTimeFirst = 0;
  uint32_t captureCount = 0;
  m_FrameSourceIntermediate.CaptureTimesTake(captureTimeLast, captureTimeFirst, captureCount);
  // A high-quality pass, and a pass for a viewer that dropped frames, bring
  // the whole frame: copied whole, so that no pixel a target missed outlasts
  // it. A refresh keeps the section's quality: a viewer short of bandwidth
  // would lose the larger frames too.
  std::vector<bool> whole;
  for (auto& pipeline : pipelines) {
    // FrameRefreshDue stands first in the expression so that it is also called in a high-quality
    // pass; the other way round it would be skipped.
    whole.push_back(pipeline->FrameRefreshDue(m_MonitorName, m_pServices) || highQuality);
    // Null asks for a full copy. With a partial change and whole values of true and false, the
    // first pipeline gets null and the second the region list.
    pipeline->Stage01TargetsAcquire(newest, changedWhole || whole.back() ? nullptr : &changed);
  }
  // The targets have been acquired, so encoding no longer needs this reference.
  if (newest) newest->Release();
  for (size_t i = 0; i < pipelines.size(); ++i) {
    SEDisplayPipeline& pipeline = *pipelines[i];
    pipeline.Stage02UpdateRectangleCombine(dirtyRegions, whole[i]);
    pipeline.Stage03EncodingStart(highQuality, whole[i]);
    pipeline.FlowControlStart(m_MonitorName, m_pServices);
    pipeline.TransmitterSubmit(captureTimeLast, captureTimeFirst, captureCount);
  }
  // Targets are released last, after the transmitter and flow control of their pipeline have
  // finished with the frame.
  for (auto& pipeline : pipelines) pipeline->TransmitterWait();
  for (auto& pipeline : pipelines) {
    pipeline->FlowControlWait(m_MonitorName, m_pServices);
    pipeline->TargetRelease();
  }
}

// Replaces the pending batch with one full-frame entry, so waiting for a pipeline takes constant
// room: 30 pending frames at 1920 x 1080 become a single region {0, 0, 1920, 1080}. An empty batch
// is left alone.
void SEThreadFrameProcessorDisplay::DirtyRegionsCollapse_() {
  {
    std::lock_guard<PLSLockLightWeight> pending(m_DirtyRegionsLock);
    if (m_DirtyRegionsPending.empty()) return;
    // A frame covered whole, at the size of the newest frame.
    const UpdateRegion whole{
        0, 0, {0, 0, static_cast<int32_t>(m_DirtyRegionsWidth), static_cast<int32_t>(m_DirtyRegionsHeight)}};
    L6FrameDirtyRegions marker;
    marker.Initialize(m_DirtyRegionsWidth, m_DirtyRegionsHeight, &whole, 1);
    m_DirtyRegionsPending.assign(1, std::move(marker));
    // Matches the marker: the next pass copies the whole buffer, which makes the single regions
    // needless.
    m_ChangedWhole = true;
    m_Changed.clear();
  }
  // Frames nobody sent are no part of the next batch.
  int64_t last = 0, first = 0;
  uint32_t count = 0;
  m_FrameSourceIntermediate.CaptureTimesTake(last, first, count);
}

void SEThreadFrameProcessorDisplay::PipelinesTrace_(const Pipelines& pipelines, const wchar_t* text) const {
  for (const auto& pipeline : pipelines) pipeline->SectionTrace(m_MonitorName, text, SE_TRACE_PIPELINE);
}

// Uninitialize needs the monitor name, so it is called by hand before the object is destroyed. The
// pointer must not be null on entry.
void SEThreadFrameProcessorDisplay::PipelineDelete_(std::unique_ptr<SEDisplayPipeline>& pipeline) const {
  pipeline->Uninitialize(m_MonitorName);
  pipeline.reset();
}
