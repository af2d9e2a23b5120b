/*
 * Carries frames of one monitor section from a shared pixel buffer to the connections that use
 * equal settings. Stage 1 copies the buffer into the frame target, stage 2 works out which
 * rectangle of it to update, and stage 3 queues the encoding tasks for the workers. The
 * transmitter thread shares the task scheduler with the encoder. Setup runs from source to target,
 * encoder, scheduler and transmitter, and teardown stops the threads before it frees what they
 * use.
 */
#include "SEDisplayPipeline.h"

#include "SEComSvcListIteratorTransmit.h"
#include "SEEncodingType.h"
#include "SEListCommServices.h"
#include "SEUtil.h"

namespace {

// Stored in m_ErrorCode when the source or the H.264 encoder fails; other failures in Initialize
// leave the code unchanged.
constexpr uint32_t kErrorFrameSource = 1;
constexpr uint32_t kErrorEncoderH264 = 4;
constexpr uint32_t kFramesPerSecondH264 = 60;

// Clamps before the cast, as -1 would otherwise turn into 4294967295.
uint32_t Unsigned_(int32_t value) { return value < 0 ? 0 : static_cast<uint32_t>(value); }

}  // namespace

// The target and the transmitter both receive the same settings. The transmitter keeps working
// with this object's scheduler, so the pipeline must outlive its thread.
SEDisplayPipeline::SEDisplayPipeline(const std::wstring& monitorName, SEListCommServicesDesktop* services,
                                     SEDisplayMonitorSectionSettings settings)
    : m_FrameTarget(settings),
      m_TaskScheduler(Unsigned_(settings.FragmentCount)),
      m_ThreadTransmitter(monitorName, &m_TaskScheduler, services, settings) {}

// Each failure undoes the steps that had succeeded before it, so a false result leaves no open
// source, target or running scheduler behind.
bool SEDisplayPipeline::Initialize(platform::PixelBufferRef pixelBufferIntermediate, void* renderAdapter) {
  if (!m_FrameSourceIntermediate.Open(pixelBufferIntermediate, renderAdapter)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Initialize failed! m_FrameSourceIntermediate.Open\n");
    m_ErrorCode = kErrorFrameSource;
    return false;
  }
  // The context belongs to the source and is valid while that is open; target and encoder are both
  // created in it.
  IsrvLibImgContext* context = m_FrameSourceIntermediate.ContextOpenedGet();
  if (!m_FrameTarget.Create(context)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Initialize failed! m_FrameTarget.Create\n");
    m_FrameSourceIntermediate.Close();
    return false;
  }
  const SEDisplayMonitorSectionSettings& section = m_FrameTarget.m_Settings;
  if (section.EncodingType == SE_ENCODING_TYPE_H264 &&
      !context->EncoderH264Create(Unsigned_(section.Width), Unsigned_(section.Height), Unsigned_(section.Quality),
                                  kFramesPerSecondH264)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Initialize failed! pContext->EncoderH264Create\n");
    m_ErrorCode = kErrorEncoderH264;
    TeardownInContext_();
    return false;
  }
  bool started = m_TaskScheduler.Initialize();
  if (!started) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Initialize failed! m_TaskScheduler.Initialize\n");
  } else if (!m_ThreadTransmitter.Start()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Initialize failed! m_ThreadTransmitter.Start\n");
    // The scheduler is already running at this point, so it is stopped here before the common
    // cleanup below.
    m_TaskScheduler.Uninitialize();
    started = false;
  }
  if (!started) {
    // Called whatever the encoding type, so it also runs for sections that created no encoder.
    context->EncoderH264Destroy();
    TeardownInContext_();
    return false;
  }
  return true;
}

void SEDisplayPipeline::TeardownInContext_() {
  // The target's buffers live in the source's context: destroy them before
  // the context goes.
  m_FrameTarget.Destroy();
  m_FrameSourceIntermediate.Close();
}

// The transmitter goes first, since it uses the scheduler. The encoder and the target follow once
// the workers have stopped, and the source with its context comes last.
void SEDisplayPipeline::Uninitialize(const std::wstring& monitorName) {
  m_ThreadTransmitter.RequestExit();
  m_ThreadTransmitter.Wait(PLS_INFINITE);
  // Lets the workers finish what is still queued, then drops the results.
  m_TaskScheduler.ProcessStart();
  while (SETaskBase* task = m_TaskScheduler.TaskCompletedGet()) delete task;
  m_TaskScheduler.Uninitialize();
  if (IsrvLibImgContext* context = m_FrameSourceIntermediate.ContextOpenedGet()) context->EncoderH264Destroy();
  SectionTrace(monitorName, L"RESET/UNINITIALIZE -", SE_TRACE_DETAIL);
  TeardownInContext_();
}

// Copies the new frame into the target. Passing null for changed asks for a full copy.
void SEDisplayPipeline::Stage01TargetsAcquire(platform::PixelBufferRef pixelBuffer, const std::vector<_RECT>* changed) {
  // Only a target that holds every earlier change may copy just the changes.
  const std::vector<_RECT>* regions = m_TargetCurrent ? changed : nullptr;
  // A null buffer, a failed open or a failed copy marks the target as outdated. If frame 5 fails,
  // frame 6 is copied whole whatever changes it lists, and frame 7 may use its change list again.
  m_TargetCurrent = pixelBuffer && m_FrameSourceIntermediate.Open(pixelBuffer, nullptr) &&
                    m_FrameTarget.Acquire(m_FrameSourceIntermediate, regions);
  if (!m_TargetCurrent)
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Stage01TargetsAcquire failed! m_FrameTarget.Acquire\n");
}

// Folds the dirty regions of all captured frames into one rectangle, or falls back to the whole
// section where that rectangle would not fit the target.
void SEDisplayPipeline::Stage02UpdateRectangleCombine(const std::vector<L6FrameDirtyRegions>& dirtyRegions,
                                                      bool whole) {
  const SEDisplayMonitorSectionSettings& section = m_FrameTarget.m_Settings;
  _RECT r{0, 0, 0, 0};
  // No dirty regions means that nothing is known about the changes, which counts as a full update.
  bool same = !dirtyRegions.empty();
  for (const L6FrameDirtyRegions& set : dirtyRegions) {
    r = set.UpdateRectanglesCombine(r);
    same = same && set.ResolutionEquals(Unsigned_(section.Width), Unsigned_(section.Height));
  }
  // The combined rectangle is in monitor pixels. It can be used as it stands just when the section
  // is unrotated, starts at the origin and has the size of every captured frame.
  if (whole || section.Rotation != 0 || section.OffsetX != 0 || section.OffsetY != 0 ||
      !(same && section.UpdateRects)) {
    m_FrameTarget.m_RectangleUpdate = {0, 0, section.Width, section.Height};
    return;
  }
  if (section.MirrorFlip) {
    // The old left edge is saved because the next line overwrites it. With width 1920, the edges
    // 100 and 300 become 1620 and 1820, so the rectangle keeps its width of 200.
    const int32_t left = r.left;
    r.left = section.Width - r.right;
    r.right = section.Width - left;
  }
  m_FrameTarget.m_RectangleUpdate = r;
}

// An unknown encoding type starts nothing and is traced like a failed start. Not every encoder
// takes highQuality, and whole reaches H.264 alone.
void SEDisplayPipeline::Stage03EncodingStart(bool highQuality, bool whole) {
  bool started = false;
  switch (m_FrameTarget.m_Settings.EncodingType) {
    case SE_ENCODING_TYPE_RGB:
      started = m_Codec.StartEncodeRgb(m_TaskScheduler, m_FrameTarget);
      break;
    case SE_ENCODING_TYPE_YUV_GPU:
      started = m_Codec.StartEncodeYuvGpu(m_TaskScheduler, m_FrameTarget);
      break;
    case SE_ENCODING_TYPE_YUV_CPU:
      started = m_Codec.StartEncodeYuvCpu(m_TaskScheduler, m_FrameTarget, 1);
      break;
    case SE_ENCODING_TYPE_JPEG_CPU:
      started = m_Codec.StartEncodeJpegCpu(m_TaskScheduler, m_FrameTarget, highQuality);
      break;
    case SE_ENCODING_TYPE_H264:
      started = m_Codec.StartEncodeMftH264(m_TaskScheduler, m_FrameTarget, highQuality, whole);
      break;
    default:
      break;
  }
  if (!started)
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDisplayPipeline::Stage03EncodingStart failed!\n");
  else if (whole)
    m_FrameRefreshDue = false;  // the whole frame is under way (an unfilled target fails above)
  // The workers run, and report idle, even with nothing submitted.
  m_TaskScheduler.ProcessStart();
}

// Collects refresh requests from the connections with these settings. A request found is
// remembered in the member until stage 3 has started a whole frame, so a failed start leaves it
// due for the next round.
bool SEDisplayPipeline::FrameRefreshDue(const std::wstring& monitorName, SEListCommServicesDesktop* services) {
  SEComSvcListIteratorDisplayFrameRefreshTake take(monitorName, m_FrameTarget.m_Settings);
  services->Iterate(take, false);
  if (take.ResultGet()) m_FrameRefreshDue = true;
  return m_FrameRefreshDue;
}

// Addresses the connections on this monitor that match the pipeline's settings, as FlowControlWait
// does, so other sections keep their own pace.
void SEDisplayPipeline::FlowControlStart(const std::wstring& monitorName, SEListCommServicesDesktop* services) {
  SEComSvcListIteratorDisplayFlowControlStart start(monitorName, m_FrameTarget.m_Settings);
  services->Iterate(start, false);
}

void SEDisplayPipeline::FlowControlWait(const std::wstring& monitorName, SEListCommServicesDesktop* services) {
  SEComSvcListIteratorDisplayFlowControlWait wait(monitorName, m_FrameTarget.m_Settings);
  services->IterateHeld(wait);
}

// Hands over the first and last capture time and the number of captures combined in this frame.
void SEDisplayPipeline::TransmitterSubmit(int64_t captureTimeLast, int64_t captureTimeFirst, uint32_t captureCount) {
  m_ThreadTransmitter.FrameSubmit(captureTimeLast, captureTimeFirst, captureCount);
}

void SEDisplayPipeline::TransmitterWait() { m_ThreadTransmitter.FrameWait(); }

void SEDisplayPipeline::TargetRelease() { m_FrameTarget.Release(); }

void SEDisplayPipeline::SectionTrace(const std::wstring& monitorName, const wchar_t* text, uint32_t level) const {
  // A temporary section lends its trace format and adds the monitor name, which the target's
  // settings do not hold.
  SEDisplayMonitorSection section(monitorName);
  section.SettingsSet(m_FrameTarget.m_Settings);
  section.SectionTrace(level, text);
}

bool SEDisplayPipeline::SettingsEqual(const SEDisplayMonitorSectionSettings& settings) const {
  // The comparison goes through a temporary section, so the stored width is made even first: a
  // stored 1367 matches 1366 in the argument. The argument itself is compared as given.
  SEDisplayMonitorSection section;
  section.SettingsSet(m_FrameTarget.m_Settings);
  return section.SettingsEqual(settings);
}
