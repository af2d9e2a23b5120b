/*
 * Does the integer arithmetic on update rectangles: joins them, cuts them into strips, enlarges
 * them and limits them to the resolution. Right and bottom are exclusive, and no state is kept
 * between calls. Adjusting can leave an edge outside the frame, so clamping has to follow it where
 * the result must lie inside.
 */
#include "SLIUtilRectangle.h"

#include <algorithm>

#include "PLTrace.h"

// Other empty rectangles, such as {5, 5, 5, 5}, pass.
bool tsviewLibImgUtilRectangleValidate(_RECT r) {
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"tsviewLibImgUtilRectangleValidate failed!\n");
    return false;
  }
  return true;
}

void tsviewLibImgUtilRectangleUnion(_RECT& r, _RECT other, int32_t resolutionX, int32_t resolutionY) {
  // Only an edge that other passes is moved and limited; an edge of r that already lies outside
  // the resolution otherwise stays there.
  if (other.left < r.left) r.left = std::max(other.left, 0);
  if (other.top < r.top) r.top = std::max(other.top, 0);
  if (other.right > r.right) r.right = std::min(other.right, resolutionX);
  if (other.bottom > r.bottom) r.bottom = std::min(other.bottom, resolutionY);
}

_RECT tsviewLibImgUtilRectangleSliceGet(_RECT r, uint32_t sliceCount, uint32_t sliceIndex, int32_t resolutionX,
                                        int32_t resolutionY) {
  // This only traces, and the calculation goes on. A sliceCount of 0 skips the division below and
  // yields the whole rectangle, as 1 does.
  if (sliceIndex >= sliceCount || r.right == r.left || r.top == r.bottom)
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"tsviewLibImgUtilRectangleSliceGet failed! SliceCount:%d SliceIndex:%d Rect:%d %d %d %d \n",
                      sliceCount, sliceIndex, r.left, r.top, r.right, r.bottom);
  _RECT slice = r;
  const bool last = sliceCount <= 1 || sliceIndex >= sliceCount - 1;
  if (sliceCount > 1) {
    // The division drops the remainder and the last strip takes it. Rows 0 to 102 in 4 strips give
    // a step of 25 and a last strip of 75 to 102; its 27 rows are odd, so it starts at 74 and
    // shares that row with the strip before.
    const uint32_t step = static_cast<uint32_t>(r.bottom - r.top) / sliceCount;
    slice.top = static_cast<int32_t>(static_cast<uint32_t>(r.top) + sliceIndex * step);
    slice.bottom = last ? r.bottom : static_cast<int32_t>(static_cast<uint32_t>(slice.top) + step);
  }
  // An even height keeps 4:2:0 chroma rows whole in the last strip.
  if (last && (slice.bottom - slice.top) % 2 != 0) slice.top -= 1;
  if (slice.left < 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"tsviewLibImgUtilRectangleSliceGet failed! 0 > RectangleSlicedReturn.left %d\n", slice.left);
    slice.left = 0;
  }
  // The even-height step can turn a top of 0 into -1; it returns to 0 here and the height stays
  // odd.
  if (slice.top < 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"tsviewLibImgUtilRectangleSliceGet failed! 0 > RectangleSlicedReturn.top %d\n", slice.top);
    slice.top = 0;
  }
  if (slice.right > resolutionX) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"tsviewLibImgUtilRectangleSliceGet failed! ResolutionX < RectangleSlicedReturn.right %d %d\n",
                      resolutionX, slice.right);
    slice.right = resolutionX;
  }
  if (slice.bottom > resolutionY) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"tsviewLibImgUtilRectangleSliceGet failed! ResolutionY < RectangleSlicedReturn.bottom %d %d\n",
                      resolutionY, slice.bottom);
    slice.bottom = resolutionY;
  }
  return slice;
}

namespace {

// Grows [low, high) to the minimum length, toward high while it fits.
void MinimumSizeApply_(int32_t& low, int32_t& high, int32_t resolution) {
  constexpr int32_t kMinimum = 64;
  if (high - low >= kMinimum) return;
  const int32_t grow = kMinimum - (high - low);
  // At a resolution of 1920, 40 to 50 becomes 40 to 104, but 1900 to 1910 grows downward to 1846.
  // A resolution below 64 can make low negative.
  if (high + grow <= resolution)
    high += grow;
  else
    low -= grow;
}

}  // namespace

void tsviewLibImgUtilRectangleAdjust(_RECT& r, int32_t resolutionX, int32_t resolutionY) {
  MinimumSizeApply_(r.left, r.right, resolutionX);
  MinimumSizeApply_(r.top, r.bottom, resolutionY);
  while (r.left > 0 && r.left % 16 != 15) r.left--;
  // A right edge of 100 stops at 111 and is rounded up to 112 below. Near the border it snaps to
  // the resolution instead: 1362 of 1366 becomes 1366.
  while (r.right < resolutionX) {
    if ((r.right + 1) % 16 == 0) break;
    if (r.right + 1 == resolutionX) {
      r.right = resolutionX;
      break;
    }
    r.right++;
  }
  // Truncation toward zero for the left edge, up for the right one.
  r.left -= r.left % 2;
  // An edge at an odd resolution goes one past it, 1367 to 1368 for example.
  if (r.right % 2 != 0) r.right += 1;
}

void tsviewLibImgUtilRectangleClamp(_RECT& r, int32_t resolutionX, int32_t resolutionY) {
  r.left = std::clamp(r.left, 0, std::max(resolutionX, 0));
  // Left is settled first because it is the lower bound here. A rectangle wholly beyond the frame
  // thus collapses to zero width instead of being inverted.
  r.right = std::clamp(r.right, r.left, std::max(resolutionX, 0));
  r.top = std::clamp(r.top, 0, std::max(resolutionY, 0));
  r.bottom = std::clamp(r.bottom, r.top, std::max(resolutionY, 0));
}
