/*
 * Turns each call from the monitor into one short text, appended under a mutex so that tests can
 * read or clear the list from another thread.
 */
#include "FakeFrameProcessorDisplay.h"

#include "SEUtil.h"

bool FakeFrameProcessorDisplay::Start(void* renderAdapter, bool* flag) {
  *flag = false;
  // Only whether an adapter was given is kept, as "adapter" or "null"; a pointer value would
  // differ between runs.
  Record_(std::string("Start(") + (renderAdapter ? "adapter" : "null") + ")");
  return true;
}

void FakeFrameProcessorDisplay::SubmitFrameRegular(MonitorDescriptionMode mode, platform::PixelBufferRef,
                                                   const UpdateRegion*, uint32_t count, bool adjust) {
  // The region count and adjust flag follow the size, so a 1920x1080 frame with two regions and
  // adjust set reads "Submit(1920x1080,2,1)". The pixel buffer and the regions' contents are not
  // looked at.
  Record_("Submit(" + std::to_string(mode.CountPixelsWidth) + "x" + std::to_string(mode.CountPixelsHeight) + "," +
          std::to_string(count) + "," + std::to_string(adjust) + ")");
}

void FakeFrameProcessorDisplay::TriggerPipelineReset(const std::wstring& deviceIdentification) {
  Record_("Reset(" + SEUtilWideToUtf8(deviceIdentification.c_str()) + ")");
}

std::vector<std::string> FakeFrameProcessorDisplay::Calls() {
  std::lock_guard<std::mutex> guard(m_Mutex);
  return m_Calls;
}

void FakeFrameProcessorDisplay::Clear() {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Calls.clear();
}

void FakeFrameProcessorDisplay::Record_(std::string call) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Calls.push_back(std::move(call));
}
