#pragma once
// The image library's context: pixel buffers, the CPU JPEG encoder and the
// embedded H.264 encoder of one frame source or pipeline.
#include <memory>

#include "EncoderJpegGpuApi.h"
#include "IsrvLibImgContext.h"
#include "SLIBufferEncodedBlocks.h"
#include "SLIEncH264.h"
#include "SLIResourceManager.h"

class SLIContext : public IsrvLibImgContext {
 public:
  // Encoding runs on the CPU: there is no render adapter to keep.
  explicit SLIContext(void* /*renderAdapter*/) {}
  ~SLIContext() override = default;
  SLIContext(const SLIContext&) = delete;
  SLIContext& operator=(const SLIContext&) = delete;

  bool Initialize() override;
  void Release() override;
  IsrvLibImgBufferRgbCpu* BufferRgbCpuCreate(uint32_t width, uint32_t height) override;
  IsrvLibImgBufferRgbGpu* BufferRgbGpuCreate(uint32_t width, uint32_t height,
                                             platform::PixelBufferRef& pixelBuffer) override;
  IsrvLibImgBufferRgbGpu* BufferRgbGpuGet(platform::PixelBufferRef pixelBuffer, uint32_t& width,
                                          uint32_t& height) override;
  bool DesktopDuplicationInitialize() override;
  bool DesktopDuplicationUninitialize() override;
  bool DesktopDuplicationFrameAcquire() override;
  bool DesktopDuplicationFrameRelease() override;
  bool Render() override { return true; }
  void RenderParametersSet() override {}
  bool EncoderH264Create(uint32_t width, uint32_t height, uint32_t quality, uint32_t rate) override;
  void EncoderH264Destroy() override;
  IsrvLibImgBufferEncoded* EncodeJpegCpuFromRgb(const uint8_t* address, uint32_t width, uint32_t height, uint32_t pitch,
                                                uint32_t quality, uint32_t subsampling) override;
  IsrvLibImgBufferEncoded* EncodeH264(IsrvLibImgBufferRgbGpu* buffer, uint32_t width, uint32_t height,
                                      uint32_t rowBytes, uint32_t quality, _RECT rectangle, bool highQuality) override;
  IsrvLibImgBufferEncoded* EncodeYuvGpu(IsrvLibImgBufferRgbGpu* buffer, uint32_t width, uint32_t height,
                                        uint32_t subsampling, _RECT rectangle) override;
  IsrvLibImgBufferEncoded* EncodeYuvCpu(const uint8_t* address, uint32_t pitch, _RECT rectangle,
                                        uint32_t subsampling) override;
  IsrvLibImgBufferEncoded* EncodeNoOp(const uint8_t* address, uint32_t rows, uint32_t pitch) override;
  IsrvLibImgBufferEncoded* DecodeH264(const uint8_t* data, uint32_t size) override;
  void Flush() override {}

 private:
  bool m_Initialized = false;
  // Its buffers keep it too: a buffer still alive when the context goes
  // releases its pixels through it later.
  const std::shared_ptr<SLIResourceManager> m_pResourceManager = std::make_shared<SLIResourceManager>();
  EncoderJpegGpu* m_pEncoderJpegGpu = nullptr;  // made with the context, not used for encoding
  SLIEncH264 m_EncoderH264;
  // The JPEG buffers' blocks, reused frame after frame; they outlive the
  // context while a buffer is still queued.
  std::shared_ptr<SLIBufferEncodedBlocks> m_pEncodedBlocks = std::make_shared<SLIBufferEncodedBlocks>();
};
