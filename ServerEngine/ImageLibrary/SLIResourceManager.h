#pragma once
// Creation, mapping and CPU copies of the library's 32-bit BGRA pixel buffers.
#include <cstdint>

#include "PlatformMediaBuffers.h"
#include "PLRect.h"

struct SLIPixelResource {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t pitch = 0;
  platform::PixelBufferRef pixelBuffer = nullptr;
  uint8_t* mapped = nullptr;  // null when not mapped
};

class SLIResourceManager {
 public:
  // Makes a pixel buffer of that size for the resource.
  bool Create(SLIPixelResource& resource, uint32_t width, uint32_t height);
  void Destroy(SLIPixelResource& resource);
  uint8_t* Map(SLIPixelResource& resource);
  void Unmap(SLIPixelResource& resource);
  // Copies the source rectangle (null: the whole source) to the destination's
  // top-left corner, as much of it as the destination holds.
  bool CopyByCpu(SLIPixelResource& destination, SLIPixelResource& source, const _RECT* rectangle);
};
