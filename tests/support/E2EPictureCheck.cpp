/*
 * Both checks walk the area through AreaVisit, which hands each pixel to a callback that compares
 * it with the expected colour for the same offset. An area not wholly on the picture is not
 * visited at all and gets the worst result: every pixel mismatched, or 0 dB.
 */
#include "E2EPictureCheck.h"

#include <cmath>
#include <cstdlib>

namespace {

// Visits the area's pixels that lie on the picture: (dx, dy, pixel BGRA).
template <typename Visit>
bool AreaVisit(const ViewerPicture& picture, int left, int top, int width, int height, Visit visit) {
  if (left < 0 || top < 0 || left + width > picture.WidthGet() || top + height > picture.HeightGet()) return false;
  const uint8_t* pixels = picture.PixelsGet().data();
  const size_t pitch = static_cast<size_t>(picture.WidthGet()) * 4;
  for (int dy = 0; dy < height; ++dy)
    for (int dx = 0; dx < width; ++dx) visit(dx, dy, pixels + (top + dy) * pitch + (left + dx) * 4);
  return true;
}

int Channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

}  // namespace

int E2EPictureMismatchCount(const ViewerPicture& picture, int left, int top, int width, int height,
                            const std::function<uint32_t(int, int)>& expected, int tolerance, int edgeBlock,
                            int margin) {
  int mismatches = 0;
  const bool inside = AreaVisit(picture, left, top, width, height, [&](int dx, int dy, const uint8_t* bgra) {
    if (edgeBlock > 0) {
      // With blocks of 16 and a margin of 2, offsets 2 to 13 are judged in each direction: 144 of
      // a block's 256 pixels.
      const int x = dx % edgeBlock, y = dy % edgeBlock;
      if (x < margin || y < margin || x >= edgeBlock - margin || y >= edgeBlock - margin) return;
    }
    const uint32_t rgb = expected(dx, dy);
    if (std::abs(bgra[2] - Channel(rgb, 16)) > tolerance || std::abs(bgra[1] - Channel(rgb, 8)) > tolerance ||
        std::abs(bgra[0] - Channel(rgb, 0)) > tolerance)
      ++mismatches;
  });
  return inside ? mismatches : width * height;
}

double E2EPicturePsnr(const ViewerPicture& picture, int left, int top, int width, int height,
                      const std::function<uint32_t(int, int)>& expected) {
  double squares = 0;
  const bool inside = AreaVisit(picture, left, top, width, height, [&](int dx, int dy, const uint8_t* bgra) {
    const uint32_t rgb = expected(dx, dy);
    for (int channel = 0; channel < 3; ++channel) {
      const double difference = bgra[channel] - Channel(rgb, 8 * channel);
      squares += difference * difference;
    }
  });
  if (!inside) return 0;
  const double mse = squares / (3.0 * width * height);
  // Identical areas would divide by zero and get 99 instead. An error of 5 in every channel gives
  // a mean square of 25, so 65025 / 25 = 2601 and about 34.2 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
