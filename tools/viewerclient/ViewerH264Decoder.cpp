/*
 * Turns H.264 access units into BGRA pixels with libavcodec. The constructor opens one decoder
 * that lives as long as the object, because later units refer to pictures decoded earlier; units
 * must therefore come in stream order. Decode feeds one unit, drains the finished frames and
 * converts each through PlanarToBgra.
 */
#include "ViewerH264Decoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace {

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// BT.601 in 8.8 fixed point.
struct Coefficients {
  // Factors are scaled by 256, and the green ones are subtracted.
  int black, y, rv, gu, gv, bu;
};
// Limited range stretches luma 16..235 to 0..255: white at 235 gives (298 * 219 + 128) >> 8 = 255.
constexpr Coefficients kLimited{16, 298, 409, 100, 208, 516};
constexpr Coefficients kFull{0, 256, 359, 88, 183, 454};

// Planar YUV of any chroma size to BGRA.
void PlanarToBgra(const AVFrame& frame, std::vector<uint8_t>& pixels) {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  // The shifts are the chroma planes' log2 reduction; an unknown format is taken as halved both
  // ways.
  const int shiftX = format ? format->log2_chroma_w : 1;
  const int shiftY = format ? format->log2_chroma_h : 1;
  const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
                         frame.format == AV_PIX_FMT_YUVJ444P || frame.format == AV_PIX_FMT_YUVJ422P;
  const Coefficients& k = fullRange ? kFull : kLimited;
  // Without chroma planes each pixel reads the single neutral value: a shift of 31 turns every x
  // into index 0, so d and e are 0 and all channels equal the scaled luma.
  const bool grey = !frame.data[1] || !frame.data[2];
  static const uint8_t kNeutral[1] = {128};
  pixels.resize(static_cast<size_t>(frame.width) * frame.height * 4);
  for (int y = 0; y < frame.height; ++y) {
    // Rows are linesize bytes apart, which can exceed the width because of padding.
    const uint8_t* rowY = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    const uint8_t* rowU = grey ? kNeutral : frame.data[1] + static_cast<ptrdiff_t>(y >> shiftY) * frame.linesize[1];
    const uint8_t* rowV = grey ? kNeutral : frame.data[2] + static_cast<ptrdiff_t>(y >> shiftY) * frame.linesize[2];
    const int chromaShift = grey ? 31 : shiftX;
    uint8_t* out = pixels.data() + static_cast<size_t>(y) * frame.width * 4;
    for (int x = 0; x < frame.width; ++x) {
      const int d = rowU[x >> chromaShift] - 128;
      const int e = rowV[x >> chromaShift] - 128;
      const int c = k.y * (rowY[x] - k.black);
      // Adding 128, half of 256, rounds to nearest before the shift. Clamp is needed because
      // strong chroma can push the sum outside 0..255.
      out[4 * x + 0] = Clamp((c + k.bu * d + 128) >> 8);
      out[4 * x + 1] = Clamp((c - k.gu * d - k.gv * e + 128) >> 8);
      out[4 * x + 2] = Clamp((c + k.rv * e + 128) >> 8);
      out[4 * x + 3] = 255;
    }
  }
}

}  // namespace

// A failure here is not reported; it leaves a null member, which makes every Decode return false.
ViewerH264Decoder::ViewerH264Decoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return;
  m_Context = avcodec_alloc_context3(codec);
  m_Frame = av_frame_alloc();
  m_Packet = av_packet_alloc();
  if (m_Context && avcodec_open2(m_Context, codec, nullptr) < 0) avcodec_free_context(&m_Context);
}

ViewerH264Decoder::~ViewerH264Decoder() {
  av_packet_free(&m_Packet);
  av_frame_free(&m_Frame);
  avcodec_free_context(&m_Context);
}

bool ViewerH264Decoder::Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, int& width,
                               int& height) {
  if (!m_Context || !m_Frame || !m_Packet || size == 0) return false;
  // The packet only borrows the caller's bytes. It holds no buffer reference, so libavcodec copies
  // what it keeps, and the unref below resets the fields without freeing data.
  m_Packet->data = const_cast<uint8_t*>(data);
  m_Packet->size = static_cast<int>(size);
  const int sent = avcodec_send_packet(m_Context, m_Packet);
  av_packet_unref(m_Packet);
  if (sent < 0) return false;
  bool decoded = false;
  // The decoder runs without delay for a stream without B-frames, but takes
  // every picture it has ready.
  while (avcodec_receive_frame(m_Context, m_Frame) == 0) {
    // If several frames are ready, each overwrites the one before, and the caller gets the last.
    PlanarToBgra(*m_Frame, pixels);
    width = m_Frame->width;
    height = m_Frame->height;
    decoded = true;
  }
  return decoded;
}
