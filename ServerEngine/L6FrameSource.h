#pragma once
// A captured picture in a 32-bit BGRA pixel buffer: either the monitor's
// intermediate frame, which holds the newest captured buffer itself rather
// than a copy of it (the capture fills other buffers meanwhile), or a
// pipeline's view of that buffer (opened).
#include <cstdint>

#include "PLSLockLightWeight.h"
#include "PlatformMediaBuffers.h"
#include "SELibImgBufferDxCpu.h"
#include "SELibImgBufferDxGpu.h"

class L6FrameSource {
 public:
  L6FrameSource() = default;
  virtual ~L6FrameSource() { Destroy(); }
  L6FrameSource(const L6FrameSource&) = delete;
  L6FrameSource& operator=(const L6FrameSource&) = delete;

  // Records the capture time and keeps the captured buffer (retained) in
  // place of the one kept before.
  void Hold(platform::PixelBufferRef captured);
  // Lets go of the buffer held.
  void Destroy();
  // The buffer held, retained for the caller (who releases it); null when
  // none is held.
  platform::PixelBufferRef PixelBufferRetain();
  // A view of the pixel buffer; the first one makes the context a pipeline
  // encodes with, later ones (of newer frames) keep it.
  bool Open(platform::PixelBufferRef pixelBuffer, void* renderAdapter);
  void Close();
  // The opened buffer into the target's buffer: the whole frame, or only
  // the region (to the same place).
  bool CopyTo(SELibImgBufferDxGpu& target, const _RECT* region = nullptr);
  bool CopyTo(SELibImgBufferDxCpu& target, const _RECT* region = nullptr);
  // Newest and oldest capture time and the number of earlier captures since
  // the last take; outputs untouched when nothing was captured.
  void CaptureTimesTake(int64_t& last, int64_t& first, uint32_t& count);
  IsrvLibImgContext* ContextOpenedGet() const { return m_BufferGpuOpened.m_pContextImagingLibrary; }

  uint32_t m_Width = 0;
  uint32_t m_Height = 0;

 private:
  SELibImgBufferDxGpu m_BufferGpuOpened;
  PLSLockLightWeight m_PixelBufferLock;
  platform::PixelBufferRef m_pPixelBuffer = nullptr;
  // Only the oldest and newest time and the number of captures are ever
  // read, so that is all that is kept: frames that nobody takes cost nothing.
  PLSLockLightWeight m_CaptureTimesLock;
  int64_t m_CaptureTimeFirst = 0;
  int64_t m_CaptureTimeLast = 0;
  uint32_t m_CaptureCount = 0;
};
