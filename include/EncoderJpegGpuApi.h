#pragma once
// Flat exports of the GPU JPEG encoder (opaque handle).
#include <cstddef>
#include <cstdint>

namespace platform {
class PixelBuffer;
}
class EncoderJpegGpu;

struct EncoderJpegGpuRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Null on failure.
EncoderJpegGpu* EncoderJpegGpuManagerCreate();
void EncoderJpegGpuManagerRelease(EncoderJpegGpu* encoder);
// A malloc'ed JPEG file (the caller frees it) and its size, or null.
uint8_t* cgImageBGRAToJPEGVector(EncoderJpegGpu* encoder, platform::PixelBuffer* pixelBuffer, float quality,
                                 size_t* size);
// A new buffer with the pixels of the rectangle clipped to the source (the
// caller releases it), or null.
platform::PixelBuffer* UtilPixelBufferCopy(EncoderJpegGpu* encoder, platform::PixelBuffer* pixelBuffer,
                                           EncoderJpegGpuRect rectangle);
// Address of the rectangle's top-left pixel, or null when the rectangle does
// not lie inside the buffer. Valid while the caller keeps the buffer alive.
uint8_t* UtilPixelBufferAddressStartGet(EncoderJpegGpu* encoder, platform::PixelBuffer* pixelBuffer,
                                        EncoderJpegGpuRect rectangle);
