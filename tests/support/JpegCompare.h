#pragma once
// Decodes a JPEG with TurboJPEG and compares it with the BGRA pixels it was
// made from.
#include <cstddef>
#include <cstdint>

struct JpegComparison {
  bool decoded = false;
  int width = 0;
  int height = 0;
  int subsampling = -1;   // TurboJPEG's numbering
  double psnr = 0;        // over B, G and R; 99 for identical pixels
  int maxDifference = 0;  // largest difference of one channel
};

// source points at the first pixel of the compared area, pitch bytes per row.
JpegComparison JpegCompareWithSource(const uint8_t* jpeg, size_t size, const uint8_t* source, size_t pitch);
