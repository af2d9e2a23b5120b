#pragma once
// 32-bit BGRA pixel buffer handed to the hardware encoders. Rectangles select
// the source area; the copied pixels land at the target's top-left corner.
#include "IsrvLibImgBufferRgbCpu.h"
#include "PLRect.h"

class IsrvLibImgBufferRgbGpu {
 public:
  // Frees the pixels when the buffer made them, and deletes the object.
  virtual void Release() = 0;
  virtual IsrvLibImgBufferRgbGpu* CopyToRgbGpu(_RECT rectangle) = 0;
  // A null rectangle means the whole buffer.
  virtual IsrvLibImgBufferRgbCpu* CopyToRgbCpuDx(const _RECT* rectangle) = 0;
  virtual bool CopyToRgbCpuDx(IsrvLibImgBufferRgbCpu* target, const _RECT* rectangle) = 0;
  virtual bool CopyFrom(IsrvLibImgBufferRgbGpu* source, const _RECT* rectangle) = 0;
  // The region's pixels to the same place in the other buffer, limited to
  // the area both buffers have: refreshes only what changed.
  virtual bool CopyRegionFrom(IsrvLibImgBufferRgbGpu* source, _RECT region) = 0;
  virtual bool CopyRegionToRgbCpuDx(IsrvLibImgBufferRgbCpu* target, _RECT region) = 0;
  virtual ~IsrvLibImgBufferRgbGpu() = default;
};
