#pragma once
// What one viewer makes the server hold is a small number of whole frames of
// its monitor: the capture's two buffers and its X shared-memory image, the
// pipeline's target, the H.264 encoder's one session at work (about five
// frames' worth of pictures and reference frames) and the frames on their
// way out. A monitor whose frame is larger than the limit below is not made:
// the viewer's resolutions above it are passed over, and a viewer with none
// left is refused.
#include <cstdint>

// Whole frames of its monitor one viewer makes the server hold at most.
constexpr uint32_t SE_VIEWER_FRAMES_HELD_MAX = 12;
// Bytes of one frame of 32-bit pixels: 3840 x 2160 and 4096 x 2048 fit.
constexpr uint64_t SE_VIEWER_FRAME_BYTES_MAX = 32ull << 20;
// So one viewer makes the server hold at most 384 MiB of frames.
constexpr uint64_t SE_VIEWER_BYTES_MAX = SE_VIEWER_FRAMES_HELD_MAX * SE_VIEWER_FRAME_BYTES_MAX;

inline bool SEViewerFrameSizeAllowed(uint64_t width, uint64_t height) {
  return width * height * 4 <= SE_VIEWER_FRAME_BYTES_MAX;
}
