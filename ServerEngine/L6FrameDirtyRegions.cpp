/*
 * Collects a frame's dirty rectangles and reduces them to one update rectangle. Initialize has to
 * come first, because the resolution it stores limits every result; until then that resolution is
 * 0 and the combined rectangle is empty. Combining changes no member, so it can be repeated with
 * different current rectangles.
 */
#include "L6FrameDirtyRegions.h"

#include "SEUtil.h"
#include "SLIUtilRectangle.h"

void L6FrameDirtyRegions::Initialize(uint32_t width, uint32_t height, const UpdateRegion* regions, uint32_t count) {
  m_Width = width;
  m_Height = height;
  // The resolution is stored already, so an object without regions stays usable and combines to
  // the whole frame.
  if (count == 0 || !regions) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameDirtyRegions::Initialize failed!\n");
    return;
  }
  // Regions are appended, so a further call adds to those of earlier ones.
  m_Regions.insert(m_Regions.end(), regions, regions + count);
}

_RECT L6FrameDirtyRegions::UpdateRectanglesCombine(_RECT current) const {
  const auto width = static_cast<int32_t>(m_Width);
  const auto height = static_cast<int32_t>(m_Height);
  _RECT r{0, 0, width, height};
  if (!m_Regions.empty()) {
    // Regions come from outside the engine: none may reach past the frame.
    r = m_Regions.front().Rect;
    // The first region needs its own clamp because the union limits only the edges it moves.
    tsviewLibImgUtilRectangleClamp(r, width, height);
    for (size_t i = 1; i < m_Regions.size(); ++i) {
      const _RECT& next = m_Regions[i].Rect;
      SEUtilDebugTrace(
          SE_TRACE_REGIONS,
          L"L6FrameDirtyRegions::UpdateRectanglesCombine 01: %d;%d;%d;%d (coalescing with %d;%d;%d;%d %d;%d)\n",
          next.left, next.top, next.right, next.bottom, r.left, r.top, r.right, r.bottom, width, height);
      tsviewLibImgUtilRectangleUnion(r, next, width, height);
    }
  }
  // An all-zero current rectangle is skipped; joining it would drag left and top to 0.
  if (current.left != 0 || current.top != 0 || current.right != 0 || current.bottom != 0) {
    SEUtilDebugTrace(
        SE_TRACE_REGIONS,
        L"L6FrameDirtyRegions::UpdateRectanglesCombine 02: %d;%d;%d;%d (coalescing with %d;%d;%d;%d %d;%d)\n", r.left,
        r.top, r.right, r.bottom, current.left, current.top, current.right, current.bottom, width, height);
    tsviewLibImgUtilRectangleUnion(r, current, width, height);
  }
  // A region wholly above and left of the frame, such as {-20, -20, -5, -5}, clamps to all zeros
  // and ends up here as the whole frame.
  if (!tsviewLibImgUtilRectangleValidate(r)) r = {0, 0, width, height};
  SEUtilDebugTrace(SE_TRACE_REGIONS,
                   L"L6FrameDirtyRegions::UpdateRectanglesCombine 03: %d;%d;%d;%d (after validation)\n", r.left, r.top,
                   r.right, r.bottom);
  tsviewLibImgUtilRectangleAdjust(r, width, height);
  // The minimum size may push an edge past a frame narrower than 64 pixels.
  tsviewLibImgUtilRectangleClamp(r, width, height);
  SEUtilDebugTrace(SE_TRACE_REGIONS,
                   L"L6FrameDirtyRegions::UpdateRectanglesCombine 04: %d;%d;%d;%d (after alignment)\n", r.left, r.top,
                   r.right, r.bottom);
  return r;
}
