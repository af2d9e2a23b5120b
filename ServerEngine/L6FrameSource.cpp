/*
 * Holds the newest captured pixel buffer by a reference of its own, and copies an opened buffer
 * into a pipeline's targets. Separate locks guard the held pointer and the capture times; opening,
 * copying and closing take neither.
 */
#include "L6FrameSource.h"

#include <chrono>
#include <mutex>

#include "SEUtil.h"

namespace {

int64_t CaptureTimeNow_() {
  const auto micro =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  return micro.count() / 1000;
}

}  // namespace

void L6FrameSource::Hold(platform::PixelBufferRef captured) {
  {
    std::lock_guard<PLSLockLightWeight> times(m_CaptureTimesLock);
    m_CaptureTimeLast = CaptureTimeNow_();
    // Only the first capture since the last take sets the oldest time.
    if (m_CaptureCount++ == 0) m_CaptureTimeFirst = m_CaptureTimeLast;
  }
  // Retained before the old buffer is released, so holding the same buffer again cannot free it.
  if (captured) captured->Retain();
  platform::PixelBufferRef previous = nullptr;
  {
    std::lock_guard<PLSLockLightWeight> pixels(m_PixelBufferLock);
    previous = m_pPixelBuffer;
    m_pPixelBuffer = captured;
  }
  // Released outside the lock, so that freeing a buffer does not make other threads wait.
  if (previous) previous->Release();
}

void L6FrameSource::Destroy() {
  platform::PixelBufferRef previous = nullptr;
  {
    std::lock_guard<PLSLockLightWeight> pixels(m_PixelBufferLock);
    previous = m_pPixelBuffer;
    m_pPixelBuffer = nullptr;
  }
  if (previous) previous->Release();
  m_BufferGpuOpened.Uninitialize();
}

platform::PixelBufferRef L6FrameSource::PixelBufferRetain() {
  // Retaining under the lock stops Hold from releasing the buffer between the read and the retain.
  std::lock_guard<PLSLockLightWeight> pixels(m_PixelBufferLock);
  return m_pPixelBuffer ? m_pPixelBuffer->Retain() : nullptr;
}

bool L6FrameSource::Open(platform::PixelBufferRef pixelBuffer, void* renderAdapter) {
  const bool first = m_BufferGpuOpened.m_pContextImagingLibrary == nullptr;
  if (!m_BufferGpuOpened.Initialize(renderAdapter)) return false;
  if (!m_BufferGpuOpened.Open(pixelBuffer, &m_Width, &m_Height)) {
    // Only a context made by this call is torn down; an earlier one survives a failed Open.
    if (first) m_BufferGpuOpened.Uninitialize();
    return false;
  }
  return true;
}

void L6FrameSource::Close() { m_BufferGpuOpened.Uninitialize(); }

bool L6FrameSource::CopyTo(SELibImgBufferDxGpu& target, const _RECT* region) {
  return target.CopyFrom(m_BufferGpuOpened, region);
}

bool L6FrameSource::CopyTo(SELibImgBufferDxCpu& target, const _RECT* region) {
  return region ? target.CopyRegionFrom(m_BufferGpuOpened, *region) : target.CopyFrom(m_BufferGpuOpened, nullptr);
}

void L6FrameSource::CaptureTimesTake(int64_t& last, int64_t& first, uint32_t& count) {
  std::lock_guard<PLSLockLightWeight> times(m_CaptureTimesLock);
  if (m_CaptureCount == 0) return;
  last = m_CaptureTimeLast;
  // Captures at 100, 110 and 120 give last 120, first 100 and count 2; a single capture gives
  // first 0 and count 0.
  count = m_CaptureCount - 1;
  first = m_CaptureCount > 1 ? m_CaptureTimeFirst : 0;
  m_CaptureCount = 0;
}
