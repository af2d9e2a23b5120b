/*
 * Keeps a BGRA canvas up to date from frame messages and can save it as a PNG. FrameApply fits the
 * canvas to the announced size, then sends the payload to the JPEG, raw or H.264 path, and all
 * three end in BlockPut_, which clips and copies. Parts that a message does not cover keep their
 * earlier pixels, so messages must be applied in the order received. m_Scratch is a decoding
 * buffer shared by the JPEG and H.264 paths and holds nothing of value between calls.
 */
#include "ViewerPicture.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "L5Protocol.h"
#include "ViewerH264Decoder.h"

ViewerPicture::ViewerPicture() : m_Jpeg(tjInitDecompress()), m_H264(std::make_unique<ViewerH264Decoder>()) {}

// Defined here because unique_ptr needs the complete ViewerH264Decoder to delete it, and the
// header only declares that class.
ViewerPicture::~ViewerPicture() {
  if (m_Jpeg) tjDestroy(m_Jpeg);
}

bool ViewerPicture::FrameApply(const SmplHeader& header, const uint8_t* payload, size_t size) {
  // Runs before decoding, so a change of size clears the canvas even if the payload then fails.
  CanvasFit_(static_cast<int>(header.U32Get(SMPL_OFFSET_FRAME_WIDTH)),
             static_cast<int>(header.U32Get(SMPL_OFFSET_FRAME_HEIGHT)));
  // Read as signed, so a rectangle may begin left of or above the canvas.
  const int left = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_LEFT));
  const int top = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_TOP));
  const int right = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_RIGHT));
  const int bottom = static_cast<int32_t>(header.U32Get(SMPL_OFFSET_FRAME_RECT_BOTTOM));
  switch (header.U32Get(SMPL_OFFSET_FRAME_ENCODING)) {
    case VIEWER_FRAME_ENCODING_JPEG:
      return JpegApply_(payload, size, left, top);
    case VIEWER_FRAME_ENCODING_H264:
      return H264Apply_(payload, size);
    case VIEWER_FRAME_ENCODING_RAW:
      return RawApply_(payload, size, header.U32Get(SMPL_OFFSET_FRAME_PITCH), left, top, right - left, bottom - top);
    default:
      return false;
  }
}

void ViewerPicture::CanvasFit_(int width, int height) {
  if (width == m_Width && height == m_Height) return;
  // A new size starts a new picture; an absurd size leaves none.
  const bool sane = width > 0 && height > 0 && width <= 32767 && height <= 32767;
  m_Width = sane ? width : 0;
  m_Height = sane ? height : 0;
  m_Pixels.assign(static_cast<size_t>(m_Width) * m_Height * 4, 0);
}

// With left = -10 and width = 100 on a wide canvas, x0 is 0 and x1 is 90, so each row's copy
// starts 10 pixels, or 40 bytes, into the block.
void ViewerPicture::BlockPut_(const uint8_t* block, size_t pitch, int left, int top, int width, int height) {
  const int x0 = std::max(left, 0);
  const int y0 = std::max(top, 0);
  const int x1 = std::min(left + width, m_Width);
  const int y1 = std::min(top + height, m_Height);
  // A block wholly outside the canvas, or an empty canvas, copies nothing.
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* from = block + static_cast<size_t>(y - top) * pitch + static_cast<size_t>(x0 - left) * 4;
    std::memcpy(m_Pixels.data() + (static_cast<size_t>(y) * m_Width + x0) * 4, from, static_cast<size_t>(x1 - x0) * 4);
  }
}

bool ViewerPicture::JpegApply_(const uint8_t* payload, size_t size, int left, int top) {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The header is read first because the image's own size, not the message's rectangle, decides
  // the scratch buffer and the copied area.
  if (!m_Jpeg || tjDecompressHeader3(m_Jpeg, payload, size, &width, &height, &subsampling, &colorspace) != 0)
    return false;
  m_Scratch.resize(static_cast<size_t>(width) * height * 4);
  if (tjDecompress2(m_Jpeg, payload, size, m_Scratch.data(), width, width * 4, height, TJPF_BGRA, 0) != 0) return false;
  BlockPut_(m_Scratch.data(), static_cast<size_t>(width) * 4, left, top, width, height);
  return true;
}

bool ViewerPicture::RawApply_(const uint8_t* payload, size_t size, size_t pitch, int left, int top, int width,
                              int height) {
  // For 2 x 3 pixels with a pitch of 16, the size test below asks for 16 * 2 + 8 = 40 bytes, not
  // 48.
  if (width <= 0 || height <= 0 || pitch < static_cast<size_t>(width) * 4) return false;
  // The last row need not be padded to the pitch.
  if (size < pitch * (height - 1) + static_cast<size_t>(width) * 4) return false;
  BlockPut_(payload, pitch, left, top, width, height);
  return true;
}

// The decoded picture covers the canvas from its top left corner, so the message's rectangle is
// not used. False also when the decoder took the unit but had no picture ready.
bool ViewerPicture::H264Apply_(const uint8_t* payload, size_t size) {
  int width = 0, height = 0;
  if (!m_H264->Decode(payload, size, m_Scratch, width, height)) return false;
  BlockPut_(m_Scratch.data(), static_cast<size_t>(width) * 4, 0, 0, width, height);
  return true;
}

bool ViewerPicture::PngSave(const std::string& path) const {
  if (m_Width == 0 || m_Height == 0) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  // libpng reports errors by jumping back to this setjmp with a nonzero value; the block is then
  // skipped and written stays false.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(m_Width), static_cast<png_uint_32>(m_Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // BGRA in memory: swap to RGB order and drop the fourth byte.
    png_set_bgr(png);
    // Set after png_write_info, as libpng requires when the filler byte is to be stripped from the
    // rows.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < m_Height; ++y)
      png_write_row(png, const_cast<png_bytep>(m_Pixels.data() + static_cast<size_t>(y) * m_Width * 4));
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // fclose comes first in the test so that the file is closed in any case. It also flushes, so a
  // full disk may show only here and still makes the save fail.
  return std::fclose(file) == 0 && written;
}
