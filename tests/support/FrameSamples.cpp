/*
 * Builds frame samples around a fresh image and attaches the dirty rectangles as dictionaries.
 */
#include "FrameSamples.h"

platform::DictValue DirtyRect(double x, double y, double width, double height) {
  return platform::Dictionary{{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}};
}

SamplePtr FrameSample(platform::DictArray dirtyRects, uint32_t width, uint32_t height) {
  platform::PixelBuffer* image = platform::PixelBuffer::Create(width, height);
  SamplePtr sample(platform::SampleBuffer::CreateWithImage(image));
  // Gives up the reference from Create, so image must not be used below this line.
  image->Release();
  sample->SetAttachments(
      platform::DictArray{platform::Dictionary{{platform::kStreamFrameInfoDirtyRects, std::move(dirtyRects)}}});
  return sample;
}
