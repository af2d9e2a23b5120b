#pragma once
// The frame processor of one virtual monitor. On the monitor thread it takes
// every captured frame into the monitor's intermediate frame and queues its
// dirty regions; on its own thread it keeps one display pipeline per distinct
// viewer section and drives them all through each frame. Work is coalesced
// on a notification queue: a burst of frames becomes one pass, and reset and
// adjust requests run before the frame that follows them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ISEDeviceLifetimeTargets.h"
#include "ISEThreadFrameProcessorDisplay.h"
#include "IkorvidApiDisplayMonitorInstance.h"
#include "L6FrameDirtyRegions.h"
#include "L6FrameSource.h"
#include "PLANotificationQueue.h"
#include "PLSLockLightWeight.h"
#include "PLSThreadBase.h"
#include "SEDisplayMonitorSection.h"
#include "SEDisplayPipeline.h"
#include "UpdateRegion.h"

class SEThreadFrameProcessorDisplay : public PLSThreadBase, public ISEThreadFrameProcessorDisplay {
 public:
  SEThreadFrameProcessorDisplay(const std::wstring& monitorName, SEListCommServicesDesktop* services);
  ~SEThreadFrameProcessorDisplay() override;

  using PLSThreadBase::Start;
  bool Start(void* renderAdapter, bool* flag) override;
  void Stop() override;
  // Monitor thread: keeps the captured buffer (retained, not copied) and a
  // copy of the regions.
  void SubmitFrameRegular(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer,
                          const UpdateRegion* regions, uint32_t count, bool adjust) override;
  void TriggerPipelinesAdjust() override;
  void TriggerFrameHighQuality() override;
  // deviceIdentification: the viewer whose pipeline is built anew.
  void TriggerPipelineReset(const std::wstring& deviceIdentification) override;

 protected:
  void Run() override;

 private:
  using Pipelines = std::vector<std::unique_ptr<SEDisplayPipeline>>;

  // False while stopping; traces and is false while not running.
  bool Accepting_(const wchar_t* operation) const;
  bool SourceUpdateRegionsValidate_(const UpdateRegion* regions, uint32_t count) const;
  bool SourceFrameAcquire_(const MonitorDescriptionMode& mode, platform::PixelBufferRef pixelBuffer,
                           const UpdateRegion* regions, uint32_t count);
  // Adds where the captured frame differs from the one held before; under
  // the dirty-regions lock.
  void ChangedAdd_(platform::PixelBufferRef pixelBuffer, const UpdateRegion* regions, uint32_t count);

  // Reset (code 1) or adjust (code 2) of the pipelines to the monitor's sections.
  void PipelinesRearrange_(Pipelines& pipelines, bool reset);
  void PipelinesReset_(Pipelines& pipelines, const std::vector<std::wstring>& deviceIdentifications);
  void PipelinesAdjust_(Pipelines& pipelines, const std::vector<SEDisplayMonitorSectionSettings>& sections);
  void PipelinesCreateMissing_(Pipelines& pipelines, const std::vector<SEDisplayMonitorSectionSettings>& sections);
  void PipelinesProcess_(Pipelines& pipelines, bool highQuality);
  void PipelinesTrace_(const Pipelines& pipelines, const wchar_t* text) const;
  void PipelineDelete_(std::unique_ptr<SEDisplayPipeline>& pipeline) const;
  // Nobody takes the pending frames: keep one whole-frame update instead.
  void DirtyRegionsCollapse_();

  std::atomic<bool> m_Running{false};
  std::atomic<bool> m_Stopping{false};
  PLANotificationQueue m_Queue;
  const std::wstring m_MonitorName;
  const std::string m_MonitorNameUtf8;  // for the traces
  SEListCommServicesDesktop* const m_pServices;
  void* m_pRenderAdapter = nullptr;
  L6FrameSource m_FrameSourceIntermediate;
  // Keeps Stop from destroying the intermediate frame under a frame call.
  std::mutex m_SourceLock;

  // Guards the pending sets, what changed and which buffer the intermediate
  // frame holds: a pass takes them together.
  PLSLockLightWeight m_DirtyRegionsLock;
  std::vector<L6FrameDirtyRegions> m_DirtyRegionsPending;
  uint32_t m_DirtyRegionsWidth = 0;  // of the newest pending set
  uint32_t m_DirtyRegionsHeight = 0;
  // What changed in the intermediate frame since the last pass: the pipelines
  // copy only that much.
  bool m_ChangedWhole = true;
  std::vector<_RECT> m_Changed;
  // Size of the buffer held; 0 when the next frame's regions do not tell all
  // that differs from it.
  uint32_t m_HeldWidth = 0;
  uint32_t m_HeldHeight = 0;

  PLSLockLightWeight m_ResetNamesLock;
  std::vector<std::wstring> m_ResetNamesPending;
};
