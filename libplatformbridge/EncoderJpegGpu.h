#pragma once
// JPEG encoding of whole pixel buffers through a rendering context kept for
// the encoder's life, plus cropping and pixel-address helpers.
#include <cstddef>
#include <cstdint>

#include "EncoderJpegGpuApi.h"

class EncoderJpegGpu {
 public:
  // Null when the rendering context cannot be created.
  static EncoderJpegGpu* Create();
  ~EncoderJpegGpu();
  EncoderJpegGpu(const EncoderJpegGpu&) = delete;
  EncoderJpegGpu& operator=(const EncoderJpegGpu&) = delete;

  uint8_t* cgImageBGRAToJPEGVector(platform::PixelBuffer* pixelBuffer, float compressionQuality, size_t* bufferSize);
  platform::PixelBuffer* UtilPixelBufferCopy(platform::PixelBuffer* source, EncoderJpegGpuRect rectangle);
  uint8_t* UtilPixelBufferAddressStartGet(platform::PixelBuffer* buffer, EncoderJpegGpuRect rectangle);

 private:
  explicit EncoderJpegGpu(void* context) : _cachedContext(context) {}

  void* _cachedContext;
};
