// The viewer's picture: frame messages placed at their rectangles, a new size
// starting over, and the PNG written from it.
#include "ViewerPicture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "L5Protocol.h"

namespace {

// Feeds ViewerPicture frame messages made from single-coloured blocks and checks chosen pixels of
// the result. Block makes the raw pixels, Jpeg compresses them, FrameHeader describes where they
// go, and FrameApply takes header and payload together; ColourExpect then reads the picture back.
// Pixels are four bytes in the order blue, green, red, alpha throughout. Encoding 3 carries JPEG
// and encoding 0 raw rows.
struct Bgra {
  uint8_t b, g, r;
};

std::vector<uint8_t> Block(int width, int height, Bgra colour) {
  // Rows are packed without padding, width * 4 bytes apart, which is also FrameHeader's default
  // pitch.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = colour.b;
    pixels[i + 1] = colour.g;
    pixels[i + 2] = colour.r;
    pixels[i + 3] = 255;
  }
  return pixels;
}

std::vector<uint8_t> Jpeg(int width, int height, Bgra colour) {
  const std::vector<uint8_t> pixels = Block(width, height, colour);
  tjhandle handle = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // With a null buffer TurboJPEG allocates the output itself, hence tjFree after the copy. Full
  // chroma (4:4:4) and quality 95 keep the colours within ColourExpect's tolerance.
  tjCompress2(handle, pixels.data(), width, width * 4, height, TJPF_BGRA, &data, &size, TJSAMP_444, 95, 0);
  std::vector<uint8_t> jpeg(data, data + size);
  tjFree(data);
  tjDestroy(handle);
  return jpeg;
}

SmplHeader FrameHeader(uint32_t width, uint32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       uint32_t encoding, size_t size, uint32_t pitch = 0) {
  // Width and height are those of the whole frame, not of the rectangle; a pitch of 0 stands for
  // width * 4.
  SmplHeader header;
  L5Protocol::krvSmplHeaderInitFrameBufferUpdate(width, height, pitch ? pitch : width * 4, SMPL_PIXEL_FORMAT_A8R8G8B8,
                                                 left, top, right, bottom, encoding, 0, 95, 4, 0,
                                                 static_cast<uint32_t>(size), &header);
  return header;
}

// Channels may move a little through JPEG.
void ColourExpect(const ViewerPicture& picture, int x, int y, Bgra colour) {
  // There is no bounds check, so x and y must lie inside the picture. In one 128 wide, (10, 100)
  // is at byte (100 * 128 + 10) * 4 = 51240.
  const uint8_t* pixel = picture.PixelsGet().data() + (static_cast<size_t>(y) * picture.WidthGet() + x) * 4;
  EXPECT_NEAR(colour.b, pixel[0], 3) << x << "," << y;
  EXPECT_NEAR(colour.g, pixel[1], 3) << x << "," << y;
  EXPECT_NEAR(colour.r, pixel[2], 3) << x << "," << y;
}

constexpr Bgra kRed{0, 0, 250};
constexpr Bgra kBlue{250, 0, 0};
// Also what a pixel reads as when no message has covered it.
constexpr Bgra kBlack{0, 0, 0};

TEST(ViewerPictureTest, JpegFragmentsLandAtTheirRectangles) {
  ViewerPicture picture;
  const std::vector<uint8_t> top = Jpeg(128, 64, kRed);
  const std::vector<uint8_t> bottom = Jpeg(64, 64, kBlue);
  ASSERT_TRUE(picture.FrameApply(FrameHeader(128, 128, 0, 0, 128, 64, 3, top.size()), top.data(), top.size()));
  ASSERT_TRUE(
      picture.FrameApply(FrameHeader(128, 128, 64, 64, 128, 128, 3, bottom.size()), bottom.data(), bottom.size()));
  EXPECT_EQ(128, picture.WidthGet());
  EXPECT_EQ(128, picture.HeightGet());
  ColourExpect(picture, 10, 10, kRed);
  // Right and bottom are exclusive: (127, 63) is the last pixel of a rectangle ending at 128, 64.
  ColourExpect(picture, 127, 63, kRed);
  ColourExpect(picture, 10, 100, kBlack);
  ColourExpect(picture, 100, 100, kBlue);
}

TEST(ViewerPictureTest, FragmentsReachingOutsideTheFrameAreClipped) {
  ViewerPicture picture;
  const std::vector<uint8_t> jpeg = Jpeg(64, 64, kBlue);
  // The rectangle spans 64 to 128 across and 16 to 80 down in a 96 x 48 frame, so just its top
  // left 32 x 32 pixels show. The last of them is (95, 47), and (63, 47) lies one pixel left of it
  // all.
  ASSERT_TRUE(picture.FrameApply(FrameHeader(96, 48, 64, 16, 128, 80, 3, jpeg.size()), jpeg.data(), jpeg.size()));
  ColourExpect(picture, 95, 47, kBlue);
  ColourExpect(picture, 63, 47, kBlack);
}

TEST(ViewerPictureTest, RawRowsFollowThePitch) {
  ViewerPicture picture;
  std::vector<uint8_t> rows = Block(32, 2, kRed);  // two rows of 32 pixels as the pitch
  const std::vector<uint8_t> blue = Block(16, 1, kBlue);
  // Byte 128 starts the second row. Were the rows taken as 64 bytes apart, pixel (5, 1) would come
  // from byte 84, which is still red.
  std::copy(blue.begin(), blue.end(), rows.begin() + 128);
  // A 16 x 2 block whose rows lie 128 bytes apart.
  ASSERT_TRUE(picture.FrameApply(FrameHeader(16, 2, 0, 0, 16, 2, 0, rows.size(), 128), rows.data(), rows.size()));
  ColourExpect(picture, 5, 0, kRed);
  ColourExpect(picture, 5, 1, kBlue);
  // Two rows need 128 + 64 = 192 bytes, so 100 are too few.
  EXPECT_FALSE(picture.FrameApply(FrameHeader(16, 2, 0, 0, 16, 2, 0, 100, 128), rows.data(), 100));
}

TEST(ViewerPictureTest, UndecodablePayloadsAndUnknownEncodingsAreRefused) {
  ViewerPicture picture;
  const uint8_t junk[16] = {1, 2, 3};
  EXPECT_FALSE(picture.FrameApply(FrameHeader(64, 64, 0, 0, 64, 64, 3, 16), junk, 16));
  EXPECT_FALSE(picture.FrameApply(FrameHeader(64, 64, 0, 0, 64, 64, 4, 16), junk, 16));
  EXPECT_FALSE(picture.FrameApply(FrameHeader(64, 64, 0, 0, 64, 64, 1, 16), junk, 16));
}

TEST(ViewerPictureTest, ANewSizeStartsANewPicture) {
  ViewerPicture picture;
  const std::vector<uint8_t> jpeg = Jpeg(64, 64, kRed);
  ASSERT_TRUE(picture.FrameApply(FrameHeader(64, 64, 0, 0, 64, 64, 3, jpeg.size()), jpeg.data(), jpeg.size()));
  const uint8_t junk[4] = {};
  // The result is ignored because the payload cannot be decoded; the header's new size alone must
  // replace the old red picture with a black one.
  picture.FrameApply(FrameHeader(128, 64, 0, 0, 128, 64, 3, 4), junk, 4);
  EXPECT_EQ(128, picture.WidthGet());
  ColourExpect(picture, 10, 10, kBlack);
}

TEST(ViewerPictureTest, PngHoldsThePicture) {
  ViewerPicture picture;
  EXPECT_FALSE(picture.PngSave("/nonexistent/never.png"));
  const std::vector<uint8_t> jpeg = Jpeg(64, 64, kBlue);
  ASSERT_TRUE(picture.FrameApply(FrameHeader(64, 64, 0, 0, 64, 64, 3, jpeg.size()), jpeg.data(), jpeg.size()));
  char path[] = "/tmp/viewerpictureXXXXXX";
  // mkstemp fills in the X characters, so path is a writable array; the descriptor is closed since
  // PngSave opens the file by name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(picture.PngSave(path));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path));
  // Asking libpng for the picture's own byte order lets the buffers be compared whole, alpha
  // included. PNG is lossless, so no tolerance is needed.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  unlink(path);
  EXPECT_EQ(64u, image.width);
  EXPECT_EQ(64u, image.height);
  EXPECT_EQ(picture.PixelsGet(), pixels);
}

}  // namespace
