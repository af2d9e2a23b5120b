/*
 * Decodes a JPEG into tightly packed four-byte pixels and measures their distance from the source.
 * A failed step leaves decoded false, and the measurements mean something only when it is true.
 */
#include "JpegCompare.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <vector>

JpegComparison JpegCompareWithSource(const uint8_t* jpeg, size_t size, const uint8_t* source, size_t pitch) {
  JpegComparison result;
  tjhandle decompressor = tjInitDecompress();
  if (!decompressor) return result;
  int colorspace = 0;
  if (tjDecompressHeader3(decompressor, jpeg, size, &result.width, &result.height, &result.subsampling, &colorspace) ==
      0) {
    std::vector<uint8_t> pixels(static_cast<size_t>(result.width) * result.height * 4);
    if (tjDecompress2(decompressor, jpeg, size, pixels.data(), result.width, result.width * 4, result.height, TJPF_BGRX,
                      TJFLAG_ACCURATEDCT) == 0) {
      result.decoded = true;
      double squares = 0;
      for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
          for (int c = 0; c < 3; ++c) {
            const int d = static_cast<int>(pixels[(static_cast<size_t>(y) * result.width + x) * 4 + c]) -
                          source[y * pitch + x * 4 + c];
            squares += d * d;
            result.maxDifference = std::max(result.maxDifference, std::abs(d));
          }
      const double mse = squares / (3.0 * result.width * result.height);
      // An mse of 0 would divide by zero, hence the fixed 99. An mse of 1 gives about 48.13 dB.
      result.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }
  }
  tjDestroy(decompressor);
  return result;
}
