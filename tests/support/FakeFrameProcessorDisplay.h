/*
 * Stands in for the frame processor without processing frames: each override passes a text to
 * Record_, and tests compare the list returned by Calls in call order.
 */
#pragma once
// A frame processor that only records what its monitor asked of it.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ISEThreadFrameProcessorDisplay.h"

class FakeFrameProcessorDisplay : public ISEThreadFrameProcessorDisplay {
 public:
  bool Start(void* renderAdapter, bool* flag) override;
  void Stop() override { Record_("Stop"); }
  void SubmitFrameRegular(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer,
                          const UpdateRegion* regions, uint32_t count, bool adjust) override;
  void TriggerPipelinesAdjust() override { Record_("Adjust"); }
  void TriggerFrameHighQuality() override { Record_("HighQuality"); }
  void TriggerPipelineReset(const std::wstring& deviceIdentification) override;

  // Returns a copy, so later calls or a Clear do not change what the test holds.
  std::vector<std::string> Calls();
  void Clear();

 private:
  void Record_(std::string call);
  // Every access to m_Calls has to hold this.
  std::mutex m_Mutex;
  std::vector<std::string> m_Calls;
};
