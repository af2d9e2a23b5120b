#pragma once
// The frame pipeline of one viewer section of a monitor: its view of the
// monitor's intermediate frame, its target frame, its codec workers and its
// section transmitter. The frame processor runs its stages once per frame.
#include <cstdint>
#include <string>
#include <vector>

#include "ISEDeviceLifetimeTargets.h"
#include "L6Codec.h"
#include "L6FrameDirtyRegions.h"
#include "L6FrameSource.h"
#include "L6FrameTarget.h"
#include "SEDisplayMonitorSection.h"
#include "SETaskSchedulerCodec.h"
#include "SEThreadTransmitterDisplaySection.h"

class SEDisplayPipeline {
 public:
  SEDisplayPipeline(const std::wstring& monitorName, SEListCommServicesDesktop* services,
                    SEDisplayMonitorSectionSettings settings);
  virtual ~SEDisplayPipeline() = default;
  SEDisplayPipeline(const SEDisplayPipeline&) = delete;
  SEDisplayPipeline& operator=(const SEDisplayPipeline&) = delete;

  bool Initialize(platform::PixelBufferRef pixelBufferIntermediate, void* renderAdapter);
  void Uninitialize(const std::wstring& monitorName);

  // pixelBuffer: the intermediate frame's newest buffer, which the caller
  // keeps during the call; changed: where it differs from the previous
  // pass's, null for anywhere (the whole frame is copied).
  void Stage01TargetsAcquire(platform::PixelBufferRef pixelBuffer, const std::vector<_RECT>* changed = nullptr);
  // whole: the pass brings the whole frame (a high-quality pass, or a
  // refresh), as a key frame for H.264; only highQuality raises the quality.
  void Stage02UpdateRectangleCombine(const std::vector<L6FrameDirtyRegions>& dirtyRegions, bool whole);
  void Stage03EncodingStart(bool highQuality, bool whole);
  // Whether the pass must bring the whole frame (and a key frame) again for a
  // viewer of the section that dropped frames. The viewers' requests are
  // taken here and stay due until a whole-frame encoding got under way.
  bool FrameRefreshDue(const std::wstring& monitorName, SEListCommServicesDesktop* services);
  void FlowControlStart(const std::wstring& monitorName, SEListCommServicesDesktop* services);
  void FlowControlWait(const std::wstring& monitorName, SEListCommServicesDesktop* services);
  void TransmitterSubmit(int64_t captureTimeLast, int64_t captureTimeFirst, uint32_t captureCount);
  void TransmitterWait();
  void TargetRelease();

  void SectionTrace(const std::wstring& monitorName, const wchar_t* text, uint32_t level) const;
  bool SettingsEqual(const SEDisplayMonitorSectionSettings& settings) const;
  const SEDisplayMonitorSectionSettings& SettingsGet() const { return m_FrameTarget.m_Settings; }
  // 0, or the error the section's viewers must get after a failed Initialize.
  uint32_t ErrorCodeGet() const { return m_ErrorCode; }

 private:
  // Destroys the target, then closes the source whose context it lives in.
  void TeardownInContext_();

  L6FrameSource m_FrameSourceIntermediate;
  L6FrameTarget m_FrameTarget;
  L6Codec m_Codec;
  SETaskSchedulerCodec m_TaskScheduler;
  SEThreadTransmitterDisplaySection m_ThreadTransmitter;
  uint32_t m_ErrorCode = 0;
  // The target holds every change of the intermediate frame up to its last
  // acquisition; until then only a whole-frame copy brings it up to date.
  bool m_TargetCurrent = false;
  bool m_FrameRefreshDue = false;
};
