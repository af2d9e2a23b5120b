#include "L6FrameSource.h"

#include <chrono>

#include "SEUtil.h"

namespace {

int64_t CaptureTimeNow_() {
  const auto micro =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  return micro.count() / 1000;
}

}  // namespace

bool L6FrameSource::Create(uint32_t width, uint32_t height, void* renderAdapter) {
  if (!m_BufferGpuCreated.Initialize(renderAdapter)) return false;
  if (!m_BufferGpuCreated.Create(width, height, m_pPixelBuffer)) return false;
  m_Width = width;
  m_Height = height;
  return true;
}

void L6FrameSource::Destroy() {
  std::lock_guard<std::mutex> pixels(m_PixelsLock);
  m_BufferGpuCreated.Uninitialize();
  m_pPixelBuffer = nullptr;
}

bool L6FrameSource::CopyFrom(platform::PixelBufferRef captured, const _RECT* region) {
  {
    std::lock_guard<PLSLockLightWeight> times(m_CaptureTimesLock);
    m_CaptureTimeLast = CaptureTimeNow_();
    if (m_CaptureCount++ == 0) m_CaptureTimeFirst = m_CaptureTimeLast;
  }
  // Also keeps Destroy from taking the buffer away during the copy.
  std::lock_guard<std::mutex> pixels(m_PixelsLock);
  SELibImgBufferDxGpu bufferSource;
  bufferSource.Initialize(m_BufferGpuCreated.m_pContextImagingLibrary);
  if (!bufferSource.Open(captured)) {
    SEUtilDebugTrace(1, L"L6FrameSource::CopyFrom failed! BufferSource.Open\n");
    return false;
  }
  const bool copied = m_BufferGpuCreated.CopyFrom(bufferSource, region);
  bufferSource.Uninitialize();
  if (!copied) SEUtilDebugTrace(1, L"L6FrameSource::CopyFrom failed!\n");
  m_BufferGpuCreated.m_pContextImagingLibrary->Flush();
  return copied;
}

bool L6FrameSource::Open(platform::PixelBufferRef pixelBuffer, void* renderAdapter) {
  if (!m_BufferGpuOpened.Initialize(renderAdapter)) return false;
  if (!m_BufferGpuOpened.Open(pixelBuffer, &m_Width, &m_Height)) {
    m_BufferGpuOpened.Uninitialize();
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
  count = m_CaptureCount - 1;
  first = m_CaptureCount > 1 ? m_CaptureTimeFirst : 0;
  m_CaptureCount = 0;
}
