#pragma once
// CPU JPEG compression of one BGRX fragment with TurboJPEG. Each calling
// thread has a compressor of its own, kept between calls, so concurrent calls
// share nothing.
#include <cstdint>

class SLIEncJpegLibjpegTurbo {
 public:
  // Bytes that the output of BufferARGBCompress may need; 0 for an empty image.
  static uint32_t BufferSizeMaxGet(uint32_t width, uint32_t height, uint32_t subsampling);
  // Returns the JPEG size, 0 on failure. The output buffer holds at least
  // BufferSizeMaxGet bytes for the same width, height and subsampling.
  static uint32_t BufferARGBCompress(const uint8_t* address, uint32_t width, uint32_t height, uint32_t pitch,
                                     uint8_t* output, uint32_t subsampling, uint32_t quality);
  // Viewers may send values outside what the compressor accepts.
  static int SubsamplingClamp(uint32_t subsampling);
  static int QualityClamp(uint32_t quality);
};
