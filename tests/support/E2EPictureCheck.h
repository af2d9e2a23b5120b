#pragma once
// Compares a viewer's picture (BGRA) with what the test drew, within a lossy
// codec's tolerance.
#include <cstdint>
#include <functional>

#include "ViewerPicture.h"

// Pixels of the area (picture coordinates) whose colour differs from the
// expected one by more than the tolerance in some channel. expected gets
// offsets inside the area; pixels within margin of a colour edge
// (edgeBlock > 0: the pattern's block edges) are not judged.
int E2EPictureMismatchCount(const ViewerPicture& picture, int left, int top, int width, int height,
                            const std::function<uint32_t(int, int)>& expected, int tolerance, int edgeBlock = 0,
                            int margin = 0);

// Peak signal-to-noise ratio of the area against the expected colours, in dB.
double E2EPicturePsnr(const ViewerPicture& picture, int left, int top, int width, int height,
                      const std::function<uint32_t(int, int)>& expected);
