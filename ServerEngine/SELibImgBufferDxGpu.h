#pragma once
// The engine's handle on one image-library GPU buffer and its context.
#include <cstdint>

#include "IsrvLibImgContext.h"

struct SELibImgBufferDxGpu {
  // Makes and initialises a context of its own.
  bool Initialize(void* renderAdapter);
  // Shares an existing context without owning it.
  bool Initialize(IsrvLibImgContext* context);
  void Uninitialize();
  bool Create(uint32_t width, uint32_t height, platform::PixelBufferRef& pixelBuffer);
  bool Open(platform::PixelBufferRef pixelBuffer, uint32_t* width = nullptr, uint32_t* height = nullptr);
  // The whole frame, or only the given region (to the same place).
  bool CopyFrom(SELibImgBufferDxGpu& source, const _RECT* region = nullptr);

  IsrvLibImgContext* m_pContextImagingLibrary = nullptr;
  IsrvLibImgBufferRgbGpu* m_pBufferGpu = nullptr;
  uint32_t m_OwnsContext = 0;
};
