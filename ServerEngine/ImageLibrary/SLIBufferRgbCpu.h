/*
 * Pairs one pixel resource with the manager that works on it, in two steps: the constructor only
 * stores the manager, and Create then makes the pixels that copies and mapping need.
 */
#pragma once
// CPU-side pixel buffer; always owns its pixels.
#include <memory>
#include <utility>

#include "IsrvLibImgBufferRgbCpu.h"
#include "SLIResourceManager.h"

class SLIBufferRgbCpu : public IsrvLibImgBufferRgbCpu {
 public:
  explicit SLIBufferRgbCpu(std::shared_ptr<SLIResourceManager> resourceManager)
      : m_pResourceManager(std::move(resourceManager)) {}
  // Frees no pixels: the object ends through Release, which destroys the resource before the
  // delete.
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
  // Shared with the context, which may go first.
  const std::shared_ptr<SLIResourceManager> m_pResourceManager;
  SLIPixelResource m_Resource;
};
