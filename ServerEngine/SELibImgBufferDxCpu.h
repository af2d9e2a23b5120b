#pragma once
// The engine's handle on one image-library CPU buffer and its mapping.
#include <cstdint>

#include "IsrvLibImgContext.h"
#include "SELibImgBufferDxGpu.h"

struct SELibImgBufferDxCpu {
  bool Create(IsrvLibImgContext* context, uint32_t width, uint32_t height);
  void Destroy();
  bool CopyFrom(SELibImgBufferDxGpu& source, const _RECT* rectangle);
  // Only the region, to the same place.
  bool CopyRegionFrom(SELibImgBufferDxGpu& source, _RECT region);
  // Maps the pixels and fills width, height and pitch; null on failure.
  uint8_t* Acquire();
  void Release(uint8_t* address);

  IsrvLibImgBufferRgbCpu* m_pBufferCpu = nullptr;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
  uint32_t m_Pitch = 0;
};
