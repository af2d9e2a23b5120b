#pragma once
// 32-bit BGRA pixel buffer that is mapped for reading by the CPU encoders.
#include <cstdint>

class IsrvLibImgBufferRgbCpu {
 public:
  // Frees the pixels and deletes the object.
  virtual void Release() = 0;
  // Maps the pixels; null on failure. The three outputs are written in any case.
  virtual uint8_t* OutputAcquire(uint32_t& width, uint32_t& height, uint32_t& pitch) = 0;
  // Unmaps the pixels mapped by OutputAcquire.
  virtual bool OutputRelease(uint8_t* address) = 0;
  virtual ~IsrvLibImgBufferRgbCpu() = default;
};
