#pragma once
// Cuts a pipeline's target frame into fragments and queues one codec task
// per fragment; the scheduler's workers run them.
#include <cstdint>

#include "L6FrameTarget.h"
#include "SETaskSchedulerCodec.h"

class L6Codec {
 public:
  bool StartEncodeJpegCpu(SETaskSchedulerCodec& scheduler, L6FrameTarget& target, bool highQuality);
  // keyFrame: a key frame at the section's quality, unless highQuality.
  bool StartEncodeMftH264(SETaskSchedulerCodec& scheduler, L6FrameTarget& target, bool highQuality, bool keyFrame);
  bool StartEncodeRgb(SETaskSchedulerCodec& scheduler, L6FrameTarget& target);
  bool StartEncodeYuvCpu(SETaskSchedulerCodec& scheduler, L6FrameTarget& target, uint32_t fragmentCount);
  bool StartEncodeYuvGpu(SETaskSchedulerCodec& scheduler, L6FrameTarget& target);

  // Strip index of count of the source rectangle, at least 64 x 64, aligned,
  // and inside the W x H frame.
  static _RECT FragmentGet(_RECT source, uint32_t count, uint32_t index, int32_t width, int32_t height);
  // The rectangle at least 64 x 64, aligned, and inside the W x H frame.
  static _RECT RectangleAdjusted(_RECT rectangle, int32_t width, int32_t height);
};
