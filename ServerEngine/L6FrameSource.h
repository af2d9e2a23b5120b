#pragma once
// A captured picture in a 32-bit BGRA pixel buffer: either the monitor's
// intermediate frame (created here) or a pipeline's view of it (opened).
#include <cstdint>
#include <mutex>

#include "PLSLockLightWeight.h"
#include "PlatformMediaBuffers.h"
#include "SELibImgBufferDxCpu.h"
#include "SELibImgBufferDxGpu.h"

class L6FrameSource {
 public:
  L6FrameSource() = default;
  virtual ~L6FrameSource() = default;
  L6FrameSource(const L6FrameSource&) = delete;
  L6FrameSource& operator=(const L6FrameSource&) = delete;

  bool Create(uint32_t width, uint32_t height, void* renderAdapter);
  void Destroy();
  // Records the capture time and copies the captured pixels in: all of them,
  // or only the region when the rest is known to be unchanged.
  bool CopyFrom(platform::PixelBufferRef captured, const _RECT* region = nullptr);
  bool Open(platform::PixelBufferRef pixelBuffer, void* renderAdapter);
  void Close();
  // The opened buffer into the target's GPU buffer: the whole frame, or only
  // the region.
  bool CopyTo(SELibImgBufferDxGpu& target, const _RECT* region = nullptr);
  bool CopyTo(SELibImgBufferDxCpu& target, const _RECT* region = nullptr);
  // Newest and oldest capture time and the number of earlier captures since
  // the last take; outputs untouched when nothing was captured.
  void CaptureTimesTake(int64_t& last, int64_t& first, uint32_t& count);
  // Held by CopyFrom while it writes the pixels; readers of the pixels hold
  // it too, so that they never see half of a frame.
  std::mutex& PixelsLockGet() { return m_PixelsLock; }
  // The context made by Open: the one a pipeline encodes with.
  IsrvLibImgContext* ContextOpenedGet() const { return m_BufferGpuOpened.m_pContextImagingLibrary; }

  platform::PixelBufferRef m_pPixelBuffer = nullptr;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;

 private:
  SELibImgBufferDxGpu m_BufferGpuCreated;
  SELibImgBufferDxGpu m_BufferGpuOpened;
  // Only the oldest and newest time and the number of captures are ever
  // read, so that is all that is kept: frames that nobody takes cost nothing.
  PLSLockLightWeight m_CaptureTimesLock;
  int64_t m_CaptureTimeFirst = 0;
  int64_t m_CaptureTimeLast = 0;
  uint32_t m_CaptureCount = 0;
  std::mutex m_PixelsLock;
};
