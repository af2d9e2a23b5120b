#pragma once
// Captured-frame samples as the display server delivers them, for tests.
#include <memory>

#include "PlatformMediaBuffers.h"

struct SampleRelease {
  void operator()(platform::SampleBuffer* sample) const { sample->Release(); }
};
using SamplePtr = std::unique_ptr<platform::SampleBuffer, SampleRelease>;

// One dirty rectangle attachment entry.
platform::DictValue DirtyRect(double x, double y, double width, double height);
// A frame of the given size whose first attachment carries the dirty array.
SamplePtr FrameSample(platform::DictArray dirtyRects, uint32_t width = 1920, uint32_t height = 1080);
