#pragma once
// CPU-side pixel buffer; always owns its pixels.
#include "IsrvLibImgBufferRgbCpu.h"
#include "SLIResourceManager.h"

class SLIBufferRgbCpu : public IsrvLibImgBufferRgbCpu {
 public:
  explicit SLIBufferRgbCpu(SLIResourceManager& resourceManager) : m_ResourceManager(resourceManager) {}
  ~SLIBufferRgbCpu() override = default;
  SLIBufferRgbCpu(const SLIBufferRgbCpu&) = delete;
  SLIBufferRgbCpu& operator=(const SLIBufferRgbCpu&) = delete;

  void Release() override;
  uint8_t* OutputAcquire(uint32_t& width, uint32_t& height, uint32_t& pitch) override;
  bool OutputRelease(uint8_t* address) override;

  bool Create(uint32_t width, uint32_t height);
  bool CopyFrom(SLIPixelResource& source, const _RECT* rectangle);
  bool CopyRegionFrom(SLIPixelResource& source, _RECT region);

 private:
  SLIResourceManager& m_ResourceManager;
  SLIPixelResource m_Resource;
};
