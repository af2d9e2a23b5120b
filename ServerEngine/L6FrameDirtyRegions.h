#pragma once
// The dirty rectangles of one captured frame and the frame's resolution.
#include <cstdint>
#include <vector>

#include "PLRect.h"
#include "UpdateRegion.h"

class L6FrameDirtyRegions {
 public:
  virtual ~L6FrameDirtyRegions() = default;

  void Initialize(uint32_t width, uint32_t height, const UpdateRegion* regions, uint32_t count);
  // One update rectangle: the regions joined with the current rectangle,
  // limited to the frame, at least 64 x 64 and aligned (see the rectangle
  // utilities). No regions means the whole frame.
  _RECT UpdateRectanglesCombine(_RECT current) const;
  bool ResolutionEquals(uint32_t width, uint32_t height) const { return m_Width == width && m_Height == height; }

 private:
  std::vector<UpdateRegion> m_Regions;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
};
