// Encodes through the libx264 sessions (output on the session's thread) and
// decodes the stream with libavcodec.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>

#include "EncoderH264Api.h"
#include "PlatformMediaBuffers.h"
#include "SLIEncH264.h"
#include "ScreenLikeFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every decoded picture must be at least this close to its source (luma PSNR).
constexpr double kMinPsnrDb = 32.0;

// A desktop picture with a block that moves from frame to frame.
platform::PixelBuffer* ScreenFrame(uint32_t width, uint32_t height, uint32_t index) {
  // The caller receives the reference from Create and has to release it.
  platform::PixelBuffer* p = platform::PixelBuffer::Create(width, height);
  ScreenLikeFrameFill(p->BaseAddress(), width, height, p->BytesPerRow());
  // The block moves 7 pixels a frame and wraps at half the width. Being a sixth of the width wide,
  // it cannot run past the right edge.
  const uint32_t left = (index * 7) % (width / 2), top = height / 3;
  for (uint32_t y = top; y < top + height / 8; ++y)
    for (uint32_t x = left; x < left + width / 6; ++x)
      memcpy(p->BaseAddress() + y * p->BytesPerRow() + 4 * x, "\xC8\x5A\x1E\xFF", 4);
  return p;
}

// Luma as the BGRA to I420 conversion computes it (BT.601, limited range).
uint8_t Luma(const uint8_t* bgra) {
  // 0x1080 is 16 * 256 + 128, the limited-range black level plus one half for rounding. White
  // gives (220 * 255 + 4224) >> 8 = 235.
  return static_cast<uint8_t>((66 * bgra[2] + 129 * bgra[1] + 25 * bgra[0] + 0x1080) >> 8);
}

// Walks the source's size only, so the extra row or column of a padded picture does not count. The
// limit of 32 dB corresponds to a mean squared error of about 41.
double LumaPsnr(platform::PixelBuffer* source, const AVFrame* decoded) {
  double sum = 0;
  for (uint32_t y = 0; y < source->Height(); ++y)
    for (uint32_t x = 0; x < source->Width(); ++x) {
      const double d = Luma(source->BaseAddress() + y * source->BytesPerRow() + 4 * x) -
                       decoded->data[0][y * decoded->linesize[0] + x];
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(source->Width()) * source->Height());
  // An exact match would divide by zero, so it is given a finite value far above the limit.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class Decoder {
 public:
  Decoder() {
    m_Context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    // Frame threading would hold pictures back for some packets; with one thread a picture can
    // come out right after its unit went in.
    m_Context->thread_count = 1;
    // Makes the decoder fail on errors it might otherwise pass over, so that a damaged stream
    // shows up as a missing picture.
    m_Context->err_recognition = AV_EF_EXPLODE;
    EXPECT_EQ(avcodec_open2(m_Context, m_Context->codec, nullptr), 0);
    m_Packet = av_packet_alloc();
    m_Frame = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&m_Frame);
    av_packet_free(&m_Packet);
    avcodec_free_context(&m_Context);
  }
  // The picture decoded from one access unit, or null when none came out.
  const AVFrame* Decode(const Bytes& unit) {
    Bytes padded(unit);
    // libavcodec may read beyond the end of the data, so zeroed padding must follow it. The packet
    // size below leaves the padding out.
    padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    m_Packet->data = padded.data();
    m_Packet->size = static_cast<int>(unit.size());
    if (avcodec_send_packet(m_Context, m_Packet) < 0) return nullptr;
    // The frame stays with the decoder and is reused, so a result is valid only until the next
    // Decode.
    return avcodec_receive_frame(m_Context, m_Frame) == 0 ? m_Frame : nullptr;
  }

 private:
  AVCodecContext* m_Context = nullptr;
  AVPacket* m_Packet = nullptr;
  AVFrame* m_Frame = nullptr;
};

bool StartsWithSps(const Bytes& unit) {
  // Looks for a four-byte start code and then the NAL type in the low five bits of the next byte:
  // 0x67 & 0x1F is 7, a sequence parameter set.
  return unit.size() > 4 && unit[0] == 0 && unit[3] == 1 && (unit[4] & 0x1F) == 7;
}

// One frame to encode: the quality asked for, and whether its output must open with parameter
// sets.
struct Step {
  bool highQuality;
  bool expectSets;
};

// Takes and decodes each output before the next frame is submitted. One decoder reads the units of
// both qualities in turn, so a switch without a usable key frame shows up as a missing picture or
// a low PSNR.
void RoundTrip(uint32_t width, uint32_t height, const std::vector<Step>& steps) {
  SLIEncH264 encoder;
  ASSERT_TRUE(encoder.Initialize(width, height, 80));
  Decoder decoder;
  for (uint32_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    platform::PixelBuffer* source = ScreenFrame(width, height, i);
    ASSERT_TRUE(encoder.Submit(source, steps[i].highQuality));
    SLIBufferH264Encoded out;
    ASSERT_TRUE(encoder.OutputGet(&out));
    const Bytes unit(out.BufferGet(), out.BufferGet() + out.SizeGet());
    EXPECT_EQ(StartsWithSps(unit), steps[i].expectSets);
    const AVFrame* picture = decoder.Decode(unit);
    ASSERT_NE(picture, nullptr);
    // An odd size comes out one repeated line or column larger.
    ASSERT_EQ(static_cast<uint32_t>(picture->width), (width + 1) & ~1u);
    ASSERT_EQ(static_cast<uint32_t>(picture->height), (height + 1) & ~1u);
    EXPECT_GT(LumaPsnr(source, picture), kMinPsnrDb);
    source->Release();
  }
  encoder.Uninitialize();
}

TEST(SLIEncH264X264Test, RegularAndHighQualityFramesDecodeCleanly) {
  // Each high-quality frame expects parameter sets, even the second of two in a row, and so does
  // the first regular frame after them. Only a regular frame that follows another regular one goes
  // without.
  const Step regular{false, false}, first{false, true}, highQuality{true, true}, afterHighQuality{false, true};
  RoundTrip(320, 240,
            {first, regular, regular, regular, highQuality, afterHighQuality, regular, regular, highQuality,
             highQuality, afterHighQuality, regular});
}

TEST(SLIEncH264X264Test, OddSizeIsPaddedToEven) {
  // 161 by 97 has to decode as 162 by 98.
  RoundTrip(161, 97, {{false, true}, {false, false}, {true, true}, {false, true}});
}

// The reason a high-quality frame forces the next regular one: without it the
// regular session's next frame refers to pictures the decoder has dropped.
TEST(SLIEncH264X264Test, RegularFrameAfterForeignKeyFrameBreaksWithoutItsOwnKeyFrame) {
  // Drives two sessions directly, so nothing here asks the regular one for a new key frame after
  // the switch.
  constexpr uint32_t kWidth = 320, kHeight = 240;
  QueueH264OutputBuffer queue;
  PLSEventManualReset arrived;
  queue.ArrivalEventSet(&arrived);
  EncoderH264* regular = EncoderH264ManagerCreate();
  EncoderH264* highQuality = EncoderH264ManagerCreate();
  EncoderH264SessionCreate(regular, &queue, kWidth, kHeight, 0.8f);
  EncoderH264SessionCreate(highQuality, &queue, kWidth, kHeight, 0.99f);
  Decoder decoder;
  bool broken = false;
  for (uint32_t i = 0; i < 5; ++i) {
    platform::PixelBuffer* source = ScreenFrame(kWidth, kHeight, i);
    // Has to come before the encode call. The output arrives on another thread, and a reset made
    // afterwards could wipe out its signal.
    arrived.Reset();
    // Frame 2 alone goes to the other session, as a forced key frame. Frames 0 to 2 must decode; 3
    // and 4 are the ones expected to suffer.
    EncoderH264FrameEncode(i == 2 ? highQuality : regular, source, i == 2);
    ASSERT_EQ(arrived.Wait(30000), PLS_WAIT_OBJECT_0);
    SLIBufferH264Encoded out;
    ASSERT_TRUE(queue.Remove(&out));
    const AVFrame* picture = decoder.Decode(Bytes(out.BufferGet(), out.BufferGet() + out.SizeGet()));
    if (i < 3) {
      ASSERT_NE(picture, nullptr);
    } else {
      // A missing picture and one too far from its source both count, and one bad frame of the two
      // is enough.
      broken = broken || !picture || LumaPsnr(source, picture) < kMinPsnrDb;
    }
    source->Release();
  }
  EXPECT_TRUE(broken);
  EncoderH264ManagerRelease(regular);
  EncoderH264ManagerRelease(highQuality);
  // The event was declared after the queue and is destroyed first, so the queue must let go of it
  // here.
  queue.ArrivalEventSet(nullptr);
}

}  // namespace
