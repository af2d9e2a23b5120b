#pragma once
// Creation, mapping and CPU copies of the library's 32-bit BGRA pixel buffers.
#include <atomic>
#include <cstdint>

#include "PLRect.h"
#include "PlatformMediaBuffers.h"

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
  // Pixel buffers made and not yet destroyed.
  uint32_t CountBuffersGet() const { return m_CountBuffers.load(); }
  uint8_t* Map(SLIPixelResource& resource);
  void Unmap(SLIPixelResource& resource);
  // Copies the source rectangle (null: the whole source) to the destination's
  // top-left corner, as much of it as the destination holds.
  bool CopyByCpu(SLIPixelResource& destination, SLIPixelResource& source, const _RECT* rectangle);
  // Copies the region to the same place, limited to the area both buffers
  // have; true when nothing of it lies in both.
  bool CopyRegionByCpu(SLIPixelResource& destination, SLIPixelResource& source, _RECT region);

 private:
  std::atomic<uint32_t> m_CountBuffers{0};

  bool CopyRows_(SLIPixelResource& destination, SLIPixelResource& source, int64_t sourceX, int64_t sourceY,
                 int64_t destinationX, int64_t destinationY, int64_t columns, int64_t rows);
};
