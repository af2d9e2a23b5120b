#pragma once
// Image-library context: pixel buffers and encoders for one frame source or
// pipeline. Failures return false or null after one trace line.
#include <cstdint>

#include "IsrvLibImgBufferEncoded.h"
#include "IsrvLibImgBufferRgbCpu.h"
#include "IsrvLibImgBufferRgbGpu.h"
#include "PLRect.h"
#include "PLTrace.h"
#include "PlatformMediaBuffers.h"

class IsrvLibImgContext {
 public:
  virtual bool Initialize() = 0;
  // Releases the encoders and deletes the context.
  virtual void Release() = 0;
  virtual IsrvLibImgBufferRgbCpu* BufferRgbCpuCreate(uint32_t width, uint32_t height) = 0;
  // On success pixelBuffer receives the buffer's pixels (owned by the buffer).
  virtual IsrvLibImgBufferRgbGpu* BufferRgbGpuCreate(uint32_t width, uint32_t height,
                                                     platform::PixelBufferRef& pixelBuffer) = 0;
  // Wraps a pixel buffer that the caller keeps alive for the wrapper's life.
  virtual IsrvLibImgBufferRgbGpu* BufferRgbGpuGet(platform::PixelBufferRef pixelBuffer, uint32_t& width,
                                                  uint32_t& height) = 0;
  virtual bool DesktopDuplicationInitialize() = 0;
  virtual bool DesktopDuplicationUninitialize() = 0;
  virtual bool DesktopDuplicationFrameAcquire() = 0;
  virtual bool DesktopDuplicationFrameRelease() = 0;
  virtual bool Render() = 0;
  virtual void RenderParametersSet() = 0;
  virtual bool EncoderH264Create(uint32_t width, uint32_t height, uint32_t quality, uint32_t rate) = 0;
  virtual void EncoderH264Destroy() = 0;
  // The returned buffers carry one reference for the caller.
  virtual IsrvLibImgBufferEncoded* EncodeJpegCpuFromRgb(const uint8_t* address, uint32_t width, uint32_t height,
                                                        uint32_t pitch, uint32_t quality, uint32_t subsampling) = 0;
  virtual IsrvLibImgBufferEncoded* EncodeH264(IsrvLibImgBufferRgbGpu* buffer, uint32_t width, uint32_t height,
                                              uint32_t rowBytes, uint32_t quality, _RECT rectangle,
                                              bool highQuality) = 0;
  virtual IsrvLibImgBufferEncoded* EncodeYuvGpu(IsrvLibImgBufferRgbGpu* buffer, uint32_t width, uint32_t height,
                                                uint32_t subsampling, _RECT rectangle) = 0;
  virtual IsrvLibImgBufferEncoded* EncodeYuvCpu(const uint8_t* address, uint32_t pitch, _RECT rectangle,
                                                uint32_t subsampling) = 0;
  // A copy of rows x pitch bytes starting at address (the source may change
  // while the result is still queued for sending).
  virtual IsrvLibImgBufferEncoded* EncodeNoOp(const uint8_t* address, uint32_t rows, uint32_t pitch) = 0;
  virtual IsrvLibImgBufferEncoded* DecodeH264(const uint8_t* data, uint32_t size) = 0;
  virtual void Flush() = 0;
  virtual ~IsrvLibImgContext() = default;
};

// A new, not yet initialised context; the render adapter is kept but not used.
IsrvLibImgContext* srvLibImgContextGet(void* renderAdapter);
// Trace mask and sink of the image library.
void tsviewLibImgDebugLevelSet(uint32_t level, PLTraceSink sink);
