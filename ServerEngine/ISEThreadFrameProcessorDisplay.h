#pragma once
// What a display monitor asks of its frame processor thread: start and stop
// it with the monitor's visibility, hand it captured frames and ask it to
// reset, adjust or refresh the viewers' pipelines.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ISEDeviceLifetimeTargets.h"
#include "IkorvidApiDisplayMonitorInstance.h"

class ISEThreadFrameProcessorDisplay {
 public:
  virtual ~ISEThreadFrameProcessorDisplay() = default;

  virtual bool Start(void* renderAdapter, bool* flag) = 0;
  virtual void Stop() = 0;
  // Keeps the pixel buffer (retained, so the caller may release its own
  // reference at once) and a copy of the regions.
  virtual void SubmitFrameRegular(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer,
                                  const UpdateRegion* regions, uint32_t count, bool adjust) = 0;
  virtual void TriggerPipelinesAdjust() = 0;
  virtual void TriggerFrameHighQuality() = 0;
  virtual void TriggerPipelineReset(const std::wstring& deviceIdentification) = 0;
};

// Builds the frame processor of one monitor over the display list.
using SEThreadFrameProcessorDisplayCreator = std::function<std::unique_ptr<ISEThreadFrameProcessorDisplay>(
    const std::wstring& monitorName, SEListCommServicesDesktop* displayList)>;
