#pragma once
// Rectangle helpers shared by every step of the frame pipeline: validate,
// combine, cut into strips and shape update rectangles.
#include <cstdint>

#include "PLRect.h"

// False only for the all-zero rectangle, which stands for "no rectangle".
bool tsviewLibImgUtilRectangleValidate(_RECT r);
// Moves each edge of r outward to include other, clamped to the resolution.
void tsviewLibImgUtilRectangleUnion(_RECT& r, _RECT other, int32_t resolutionX, int32_t resolutionY);
// Horizontal strip sliceIndex of sliceCount, spanning r's full width.
_RECT tsviewLibImgUtilRectangleSliceGet(_RECT r, uint32_t sliceCount, uint32_t sliceIndex, int32_t resolutionX,
                                        int32_t resolutionY);
// At least 64 x 64 pixels, horizontal edges aligned to 16-pixel columns.
void tsviewLibImgUtilRectangleAdjust(_RECT& r, int32_t resolutionX, int32_t resolutionY);
// Limits r to {0, 0, resolutionX, resolutionY}.
void tsviewLibImgUtilRectangleClamp(_RECT& r, int32_t resolutionX, int32_t resolutionY);
