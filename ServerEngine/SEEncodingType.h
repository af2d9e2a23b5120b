#pragma once
// How a viewer section's frames are encoded. The YUV types are not available
// on this platform: their sections get no frames.
#include <cstdint>

enum SEEncodingType : int32_t {
  SE_ENCODING_TYPE_RGB = 1,
  SE_ENCODING_TYPE_YUV_GPU = 2,
  SE_ENCODING_TYPE_YUV_CPU = 3,
  SE_ENCODING_TYPE_JPEG_CPU = 4,
  SE_ENCODING_TYPE_H264 = 5,
};
