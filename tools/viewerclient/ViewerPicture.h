#pragma once
// The picture a viewer shows: frame messages (JPEG fragments, raw rows or
// H.264 access units) applied to a BGRA canvas of the announced size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SmplHeader.h"

class ViewerH264Decoder;

// Payload codes of a frame message.
constexpr uint32_t VIEWER_FRAME_ENCODING_RAW = 0;
constexpr uint32_t VIEWER_FRAME_ENCODING_JPEG = 3;
constexpr uint32_t VIEWER_FRAME_ENCODING_H264 = 4;

class ViewerPicture {
 public:
  ViewerPicture();
  ~ViewerPicture();
  ViewerPicture(const ViewerPicture&) = delete;
  ViewerPicture& operator=(const ViewerPicture&) = delete;

  // Applies one frame message; false when its payload could not be decoded
  // (the canvas keeps what it had).
  bool FrameApply(const SmplHeader& header, const uint8_t* payload, size_t size);

  int WidthGet() const { return m_Width; }
  int HeightGet() const { return m_Height; }
  const std::vector<uint8_t>& PixelsGet() const { return m_Pixels; }  // BGRA rows
  // Writes the canvas as an 8-bit RGB PNG.
  bool PngSave(const std::string& path) const;

 private:
  void CanvasFit_(int width, int height);
  // Copies a BGRA block to (left, top), clipped to the canvas.
  void BlockPut_(const uint8_t* block, size_t pitch, int left, int top, int width, int height);
  bool JpegApply_(const uint8_t* payload, size_t size, int left, int top);
  bool RawApply_(const uint8_t* payload, size_t size, size_t pitch, int left, int top, int width, int height);
  bool H264Apply_(const uint8_t* payload, size_t size);

  int m_Width = 0;
  int m_Height = 0;
  std::vector<uint8_t> m_Pixels;
  void* m_Jpeg = nullptr;  // TurboJPEG handle
  std::unique_ptr<ViewerH264Decoder> m_H264;
  std::vector<uint8_t> m_Scratch;
};
