#pragma once
// Pixel buffer handed to the hardware encoder: made here (owned) or wrapping
// a pixel buffer that the caller keeps alive (opened).
#include <memory>
#include <utility>

#include "IsrvLibImgBufferRgbGpu.h"
#include "SLIResourceManager.h"

class SLIBufferRgbGpu : public IsrvLibImgBufferRgbGpu {
 public:
  explicit SLIBufferRgbGpu(std::shared_ptr<SLIResourceManager> resourceManager)
      : m_pResourceManager(std::move(resourceManager)) {}
  ~SLIBufferRgbGpu() override = default;
  SLIBufferRgbGpu(const SLIBufferRgbGpu&) = delete;
  SLIBufferRgbGpu& operator=(const SLIBufferRgbGpu&) = delete;

  void Release() override;
  IsrvLibImgBufferRgbGpu* CopyToRgbGpu(_RECT rectangle) override;
  IsrvLibImgBufferRgbCpu* CopyToRgbCpuDx(const _RECT* rectangle) override;
  bool CopyToRgbCpuDx(IsrvLibImgBufferRgbCpu* target, const _RECT* rectangle) override;
  bool CopyFrom(IsrvLibImgBufferRgbGpu* source, const _RECT* rectangle) override;
  bool CopyRegionFrom(IsrvLibImgBufferRgbGpu* source, _RECT region) override;
  bool CopyRegionToRgbCpuDx(IsrvLibImgBufferRgbCpu* target, _RECT region) override;

  bool Create(uint32_t width, uint32_t height);
  // Wraps the pixel buffer without retaining it.
  bool Open(platform::PixelBufferRef pixelBuffer);
  platform::PixelBufferRef PixelBufferGet() const { return m_Resource.pixelBuffer; }
  uint32_t WidthGet() const { return m_Resource.width; }
  uint32_t HeightGet() const { return m_Resource.height; }

 private:
  // Shared with the context, which may go first.
  const std::shared_ptr<SLIResourceManager> m_pResourceManager;
  SLIPixelResource m_Resource;
  bool m_Owned = false;
};
