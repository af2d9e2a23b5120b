/*
 * Exercises the JPEG encoder, the crop copy and the first-pixel address lookup on small synthetic
 * pixel buffers. The fixture creates an encoder for each test and releases it afterwards, while a
 * log capture beside it lets a test tell one failure reason from another. The crop tests fill
 * their source with pixels that encode their own position, so a wrong origin shows up as a wrong
 * value. Source buffers and crops are released by the test that obtained them.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>

#include "EncoderJpegGpuApi.h"
#include "LogCapture.h"
#include "PlatformMediaBuffers.h"

namespace {

// Each pixel's bytes tell its column and row.
platform::PixelBuffer* Numbered(uint32_t width, uint32_t height, uint32_t format = platform::kPixelFormat32BGRA) {
  // Column and row are each split into a low and a high byte: column 300 is stored as 44, 1. This
  // needs a format with four bytes per pixel.
  platform::PixelBuffer* p = platform::PixelBuffer::Create(width, height, format);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = p->BaseAddress() + y * p->BytesPerRow() + 4 * x;
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(x >> 8);
      px[2] = static_cast<uint8_t>(y);
      px[3] = static_cast<uint8_t>(y >> 8);
    }
  return p;
}

class EncoderJpegGpuTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with a null encoder.
  void SetUp() override { ASSERT_NE(m_Encoder, nullptr); }
  void TearDown() override { EncoderJpegGpuManagerRelease(m_Encoder); }
  EncoderJpegGpu* m_Encoder = EncoderJpegGpuManagerCreate();
  LogCapture m_Log;
};

TEST_F(EncoderJpegGpuTest, JpegDecodesToTheSource) {
  constexpr int kWidth = 96, kHeight = 64;
  platform::PixelBuffer* source = platform::PixelBuffer::Create(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = source->BaseAddress() + y * source->BytesPerRow() + 4 * x;
      // The gradients peak at 190, 189 and 158, so no byte wraps round; a wrap would draw a hard
      // edge, which JPEG reproduces poorly.
      px[0] = static_cast<uint8_t>(2 * x);
      px[1] = static_cast<uint8_t>(3 * y);
      px[2] = static_cast<uint8_t>(x + y);
      px[3] = 255;
    }
  size_t size = 123;
  uint8_t* jpeg = cgImageBGRAToJPEGVector(m_Encoder, source, 0.9f, &size);
  ASSERT_NE(jpeg, nullptr);
  ASSERT_GT(size, 2u);
  // FF D8 is the marker that starts a JPEG stream.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  tjhandle decoder = tjInitDecompress();
  std::vector<uint8_t> decoded(kWidth * kHeight * 4);
  ASSERT_EQ(tjDecompress2(decoder, jpeg, size, decoded.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRA, 0), 0);
  tjDestroy(decoder);
  double sum = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        // The source is addressed by its own row stride, the decoded picture by tightly packed
        // rows. Alpha is left out because the JPEG doesn't carry it.
        const double d =
            source->BaseAddress()[y * source->BytesPerRow() + 4 * x + c] - decoded[(y * kWidth + x) * 4 + c];
        sum += d * d;
      }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / (kWidth * kHeight * 3)));
  // 35 dB allows a mean squared error of about 20.6, or roughly 4.5 levels per sample.
  EXPECT_GT(psnr, 35.0);
  // The caller owns the returned bytes, which are released with free.
  free(jpeg);
  source->Release();
}

TEST_F(EncoderJpegGpuTest, NullSizeOrUnsupportedInputGivesNull) {
  platform::PixelBuffer* source = platform::PixelBuffer::Create(8, 8);
  EXPECT_EQ(cgImageBGRAToJPEGVector(m_Encoder, source, 0.5f, nullptr), nullptr);
  // Preset to a nonzero value, so the zero expected below proves that the failing call wrote it.
  size_t size = 7;
  EXPECT_EQ(cgImageBGRAToJPEGVector(m_Encoder, nullptr, 0.5f, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(cgImageBGRAToJPEGVector(nullptr, source, 0.5f, &size), nullptr);
  source->Release();
}

TEST_F(EncoderJpegGpuTest, CopyCropsWithTruncatedRectangle) {
  platform::PixelBuffer* source = Numbered(1920, 1080);
  // Position and size are truncated separately: 100.9 gives a width of 100, whereas truncating the
  // edges 10.7 and 111.6 would give 101.
  platform::PixelBuffer* crop = UtilPixelBufferCopy(m_Encoder, source, {10.7, 20.2, 100.9, 50.5});
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->Width(), 100u);
  EXPECT_EQ(crop->Height(), 50u);
  EXPECT_EQ(crop->PixelFormat(), platform::kPixelFormat32BGRA);
  for (auto [cx, cy] : {std::pair{0u, 0u}, std::pair{99u, 49u}, std::pair{42u, 7u}}) {
    const uint8_t* px = crop->BaseAddress() + cy * crop->BytesPerRow() + 4 * cx;
    EXPECT_EQ(px[0] | px[1] << 8, static_cast<int>(10 + cx));
    EXPECT_EQ(px[2] | px[3] << 8, static_cast<int>(20 + cy));
  }
  crop->Release();
  source->Release();
}

TEST_F(EncoderJpegGpuTest, CopyClipsToTheSource) {
  platform::PixelBuffer* source = Numbered(200, 100);
  struct Case {
    EncoderJpegGpuRect rect;
    uint32_t width, height, x, y;
  };
  // The first case keeps 200 - 150 = 50 columns and 100 - 80 = 20 rows. The second ends at -10.5 +
  // 30 = 19.5, so clipping comes before truncation to 19. The third has negative sizes and extends
  // left and up from its corner, covering columns 10 to 19 and rows 20 to 29.
  for (const Case& c : {Case{{150, 80, 100, 100}, 50, 20, 150, 80}, Case{{-10.5, -5, 30, 20}, 19, 15, 0, 0},
                        Case{{20, 30, -10, -10}, 10, 10, 10, 20}}) {
    platform::PixelBuffer* crop = UtilPixelBufferCopy(m_Encoder, source, c.rect);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->Width(), c.width);
    EXPECT_EQ(crop->Height(), c.height);
    // The low bytes suffice, as the source is smaller than 256 in both directions.
    EXPECT_EQ(crop->BaseAddress()[0], c.x);
    EXPECT_EQ(crop->BaseAddress()[2], c.y);
    crop->Release();
  }
  // Touching an edge is not overlapping: the first rectangle starts at the right edge and the
  // second ends at the left one. Zero width and NaN are rejected the same way, with one log line
  // for each rectangle.
  for (const EncoderJpegGpuRect& outside : {EncoderJpegGpuRect{200, 0, 10, 10}, EncoderJpegGpuRect{-20, 0, 20, 10},
                                            EncoderJpegGpuRect{5, 5, 0, 10}, EncoderJpegGpuRect{NAN, 0, 10, 10}}) {
    EXPECT_EQ(UtilPixelBufferCopy(m_Encoder, source, outside), nullptr);
  }
  EXPECT_EQ(m_Log
                .Lines("EncoderJpegGpu::UtilPixelBufferCopy failed! Crop rectangle is empty or outside source "
                       "buffer bounds")
                .size(),
            4u);
  // A crop thinner than one pixel cannot become a buffer.
  EXPECT_EQ(UtilPixelBufferCopy(m_Encoder, source, {1, 1, 0.5, 4}), nullptr);
  // A width of 0.5 truncates to 0, so this fails when the buffer is created and logs a different
  // message from the four above.
  EXPECT_TRUE(m_Log.Contains("EncoderJpegGpu::UtilPixelBufferCopy failed to create cropped buffer!"));
  source->Release();
}

TEST_F(EncoderJpegGpuTest, AddressOfTheFirstPixel) {
  struct Case {
    uint32_t format;
    size_t bytesPerPixel;
  };
  for (const Case& c : {Case{platform::kPixelFormat32BGRA, 4}, Case{platform::kPixelFormat24RGB, 3},
                        Case{platform::kPixelFormat16Gray, 2}}) {
    platform::PixelBuffer* buffer = platform::PixelBuffer::Create(64, 32, c.format);
    uint8_t* base = buffer->BaseAddress();
    // The fractions are dropped to column 3, row 2; with three bytes per pixel that is two strides
    // plus 9 bytes.
    EXPECT_EQ(UtilPixelBufferAddressStartGet(m_Encoder, buffer, {3.9, 2.2, 10, 10}),
              base + 2 * buffer->BytesPerRow() + 3 * c.bytesPerPixel);
    // Ending exactly at the right and bottom edges is inside; one further is not.
    EXPECT_EQ(UtilPixelBufferAddressStartGet(m_Encoder, buffer, {54, 22, 10, 10}),
              base + 22 * buffer->BytesPerRow() + 54 * c.bytesPerPixel);
    // Unlike the copy, the lookup does not clip: 55 + 10 = 65 exceeds the width of 64, so the
    // whole rectangle is refused.
    EXPECT_EQ(UtilPixelBufferAddressStartGet(m_Encoder, buffer, {55, 22, 10, 10}), nullptr);
    EXPECT_EQ(UtilPixelBufferAddressStartGet(m_Encoder, buffer, {54, 23, 10, 10}), nullptr);
    EXPECT_EQ(UtilPixelBufferAddressStartGet(m_Encoder, buffer, {-1, 0, 1, 1}), nullptr);
    // This width doesn't fit in 32 bits, so it must be rejected rather than wrap to something that
    // seems to fit.
    EXPECT_EQ(UtilPixelBufferAddressStartGet(m_Encoder, buffer, {0, 0, 1e12, 1}), nullptr);
    buffer->Release();
  }
}

}  // namespace
