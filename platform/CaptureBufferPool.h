#pragma once
// The pixel buffers of one capture. A buffer handed out lives as long as
// anyone retains it; its last release brings it back here, on whatever thread
// that happens, and when a Take found none free it makes the pool's
// descriptor readable, so that the capture waiting for a buffer goes on at
// once (and nobody else is woken for nothing).
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "PlatformMediaBuffers.h"

namespace platform {

class CaptureBufferPool {
 public:
  // count BGRA buffers of the size; null when one cannot be made.
  static std::shared_ptr<CaptureBufferPool> Create(uint32_t count, uint32_t width, uint32_t height);
  // Frees the free buffers; those still out are freed when they come back.
  ~CaptureBufferPool();
  CaptureBufferPool(const CaptureBufferPool&) = delete;
  CaptureBufferPool& operator=(const CaptureBufferPool&) = delete;

  // A free buffer with one reference for the caller, the preferred one when
  // it is free; null when every buffer is out.
  PixelBuffer* Take(const PixelBuffer* preferred = nullptr);
  // Readable once a buffer came back after a Take found none.
  int WakeFd() const { return m_Wake; }
  void WakeClear();

 private:
  CaptureBufferPool();
  bool Return_(PixelBuffer* buffer);

  std::mutex m_Lock;
  std::vector<PixelBuffer*> m_Free;
  bool m_Waiting = false;  // a Take found no buffer
  int m_Wake = -1;         // eventfd
};

}  // namespace platform
