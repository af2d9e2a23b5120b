/*
 * Runs the imaging library through its context: plain and GPU buffer copies, JPEG and raw
 * encoding, reference counts, failure traces, and the engine wrappers on top. Typical input is an
 * image whose pixels carry their own coordinates or a synthetic screen; it goes through a copy or
 * an encode, and the result is checked at edge pixels or by decoding. Failure checks look for
 * exact trace lines, so a LogCapture has to exist before the call that should trace. References
 * are released by hand, normally before the context, while two tests let the context go first on
 * purpose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JpegCompare.h"
#include "LogCapture.h"
#include "PLTrace.h"
#include "SELibImgBufferDxCpu.h"
#include "SELibImgBufferDxGpu.h"
#include "SEUtil.h"
#include "SLIBufferEncoded.h"
#include "SLIResourceManager.h"
#include "ScreenLikeFrame.h"

namespace {

// Gives each test an initialized context of its own. A test may release m_Context midway if it
// puts a live one in its place, because TearDown releases whatever the pointer holds then.
class ImageLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // With level 1 and no sink the failure lines go to the log, which is where LogCapture finds
    // them. TearDown sets both levels back to 0 so that later tests start quiet.
    SLIUtilDebugLevelSet(1, nullptr);
    SEUtilDebugLevelSet(1, 0, nullptr);
    m_Context = srvLibImgContextGet(nullptr);
    ASSERT_NE(m_Context, nullptr);
    ASSERT_TRUE(m_Context->Initialize());
  }
  void TearDown() override {
    m_Context->Release();
    SLIUtilDebugLevelSet(0, nullptr);
    SEUtilDebugLevelSet(0, 0, nullptr);
  }

  // A pixel buffer whose pixel (x, y) holds x in B/G and y in R/A (low bytes).
  static platform::PixelBuffer* Numbered(uint32_t width, uint32_t height) {
    // The caller owns the returned buffer and has to release it.
    platform::PixelBuffer* buffer = platform::PixelBuffer::Create(width, height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // Rows are stepped by BytesPerRow rather than width * 4, so padding at the end of a row
        // does no harm.
        uint8_t* p = buffer->BaseAddress() + y * buffer->BytesPerRow() + x * 4;
        // Two bytes per coordinate tell positions apart up to 65535. Column 1279 is 0x4FF, stored
        // as 0xFF and 0x04; a single byte would make it look like column 255.
        p[0] = x & 0xFF, p[1] = x >> 8, p[2] = y & 0xFF, p[3] = y >> 8;
      }
    return buffer;
  }
  // Looks at (x, y) and expects the pixel that came from (sx, sy). Expecting 0,0 also matches a
  // zeroed pixel, which the region tests use to show that nothing was written there; such a check
  // cannot prove a copy by itself.
  static void ExpectPixel(const uint8_t* base, size_t pitch, uint32_t x, uint32_t y, uint32_t sx, uint32_t sy) {
    const uint8_t* p = base + y * pitch + x * 4;
    EXPECT_EQ(p[0] | (p[1] << 8), static_cast<int>(sx)) << "at " << x << "," << y;
    EXPECT_EQ(p[2] | (p[3] << 8), static_cast<int>(sy)) << "at " << x << "," << y;
  }

  IsrvLibImgContext* m_Context = nullptr;
};

TEST_F(ImageLibrary, CopyByCpuWithoutRectangleCopiesCommonTopLeft) {
  SLIResourceManager manager;
  SLIPixelResource source, destination;
  ASSERT_TRUE(manager.Create(source, 1920, 1080));
  ASSERT_TRUE(manager.Create(destination, 1280, 800));
  platform::PixelBuffer* numbered = Numbered(1920, 1080);
  // One block copy is enough because both buffers are created 1920 wide and are taken to share the
  // same row pitch.
  std::memcpy(source.pixelBuffer->BaseAddress(), numbered->BaseAddress(), numbered->BytesPerRow() * 1080);
  numbered->Release();
  ASSERT_TRUE(manager.CopyByCpu(destination, source, nullptr));
  const uint8_t* base = destination.pixelBuffer->BaseAddress();
  // The source is larger both ways, so the copied area is the whole 1280x800 destination. Its four
  // corners catch a wrong pitch or a size that is off by one.
  for (auto [x, y] : {std::pair{0u, 0u}, {1279u, 0u}, {0u, 799u}, {1279u, 799u}, {640u, 400u}})
    ExpectPixel(base, destination.pitch, x, y, x, y);
  // The copy must leave neither resource mapped, otherwise a later Map on it would be refused.
  EXPECT_EQ(source.mapped, nullptr);
  EXPECT_EQ(destination.mapped, nullptr);
  manager.Destroy(source);
  manager.Destroy(destination);
}

TEST_F(ImageLibrary, CopyByCpuRectangleLandsAtTopLeftAndBadSizesFail) {
  SLIResourceManager manager;
  SLIPixelResource destination;
  ASSERT_TRUE(manager.Create(destination, 100, 100));
  SLIPixelResource source;
  // This resource is filled in by hand instead of through Create, so its size and pitch must be
  // set to match the buffer, and the test releases the pixel buffer itself at the end.
  source.pixelBuffer = Numbered(300, 200);
  source.width = 300, source.height = 200, source.pitch = source.pixelBuffer->BytesPerRow();
  // Right and bottom are exclusive, so the area is 70x40. Source pixel (50, 20) lands at (0, 0)
  // and the last one, (119, 59), lands at (69, 39).
  const _RECT area{50, 20, 120, 60};
  ASSERT_TRUE(manager.CopyByCpu(destination, source, &area));
  ExpectPixel(destination.pixelBuffer->BaseAddress(), destination.pitch, 0, 0, 50, 20);
  ExpectPixel(destination.pixelBuffer->BaseAddress(), destination.pitch, 69, 39, 119, 59);
  LogCapture log;
  // The three refusals are a width of zero, a left edge at the source width of 300, and a negative
  // left edge. Bad rectangles are rejected here, not clipped as the region copies of the GPU
  // buffers do.
  for (_RECT bad : {_RECT{10, 10, 10, 50}, _RECT{300, 0, 400, 50}, _RECT{-5, 0, 50, 50}})
    EXPECT_FALSE(manager.CopyByCpu(destination, source, &bad));
  EXPECT_EQ(log.Lines("SLIResourceManager::CopyByCpu failed! Invalid width/height\n").size(), 3u);
  manager.Destroy(destination);
  source.pixelBuffer->Release();
}

TEST_F(ImageLibrary, MapTwiceFailsAndKeepsFirstMapping) {
  SLIResourceManager manager;
  SLIPixelResource resource;
  ASSERT_TRUE(manager.Create(resource, 64, 64));
  uint8_t* first = manager.Map(resource);
  ASSERT_NE(first, nullptr);
  LogCapture log;
  EXPECT_EQ(manager.Map(resource), nullptr);
  EXPECT_TRUE(log.Contains("SLIResourceManager::Map failed! Buffer is already mapped\n"));
  // The refused second Map must not touch the stored pointer, since the first caller still uses it
  // and Unmap depends on it.
  EXPECT_EQ(resource.mapped, first);
  manager.Unmap(resource);
  EXPECT_EQ(resource.mapped, nullptr);
  // Unmapping again is harmless to the resource but leaves a trace.
  manager.Unmap(resource);
  EXPECT_TRUE(log.Contains("SLIResourceManager::Unmap failed! NULL mapped buffer\n"));
  manager.Destroy(resource);
  // After Destroy the resource has no pixel buffer, so Map fails for that reason and not because
  // of an old mapping.
  EXPECT_EQ(manager.Map(resource), nullptr);
  EXPECT_TRUE(log.Contains("SLIResourceManager::Map failed! NULL pixel buffer\n"));
  SLIPixelResource empty;
  EXPECT_FALSE(manager.Create(empty, 0, 10));
  EXPECT_TRUE(log.Contains("SLIResourceManager::Create failed! Invalid width/height\n"));
}

// One fragment size with its encoder settings and the lowest acceptable PSNR in decibels.
// Subsampling 0 is 4:4:4; together with quality 100 it has to reach 45, while the lossier settings
// may go down to 28 or 32.
struct JpegCase {
  uint32_t width, height, quality, subsampling;
  double minimumPsnr;
};

TEST_F(ImageLibrary, EncodedFragmentsDecodeToTheirSourcePixels) {
  platform::PixelBuffer* frame = platform::PixelBuffer::Create(1920, 1080);
  ScreenLikeFrameFill(frame->BaseAddress(), 1920, 1080, frame->BytesPerRow());
  const size_t pitch = frame->BytesPerRow();
  // The sizes include 333x77, where neither side is a multiple of the 8-pixel JPEG block, so the
  // padding of partial blocks is covered too.
  const JpegCase cases[] = {
      {1920, 270, 70, 2, 28}, {1920, 1080, 70, 2, 28}, {1920, 64, 100, 0, 45},
      {64, 64, 90, 1, 32},    {333, 77, 80, 2, 28},    {1000, 300, 100, 0, 45},
  };
  // Fragments start at several places of the frame, as the codec cuts them.
  for (const auto& c : cases)
    for (auto [left, top] : {std::pair{0u, 0u}, {0u, 1080u - c.height}, {1920u - c.width, 500u % (1081u - c.height)}}) {
      // The third start lies at the right edge, and its modulo keeps the fragment inside the
      // frame. A height of 270 gives 500 % 811 = 500, while the full height of 1080 gives 500 % 1
      // = 0.
      const uint8_t* start = frame->BaseAddress() + top * pitch + left * 4;
      // The pitch is that of the whole frame, not of the fragment, because the encoder reads
      // straight from the frame and has to skip the pixels beside the fragment.
      IsrvLibImgBufferEncoded* jpeg = m_Context->EncodeJpegCpuFromRgb(
          start, c.width, c.height, static_cast<uint32_t>(pitch), c.quality, c.subsampling);
      ASSERT_NE(jpeg, nullptr);
      const JpegComparison result = JpegCompareWithSource(jpeg->BufferGet(), jpeg->SizeGet(), start, pitch);
      EXPECT_TRUE(result.decoded);
      EXPECT_EQ(result.width, static_cast<int>(c.width));
      EXPECT_EQ(result.height, static_cast<int>(c.height));
      EXPECT_GE(result.psnr, c.minimumPsnr)
          << c.width << "x" << c.height << " q" << c.quality << " at " << left << "," << top;
      // Release returns the references left. Zero shows that the encoder handed over the sole
      // reference and kept none.
      EXPECT_EQ(jpeg->Release(), 0);
    }
  frame->Release();
}

TEST_F(ImageLibrary, NoiseAtQualityHundredFitsTheOutputBuffer) {
  // Noise at 4:4:4 and quality 100 is larger than width x height x 4 would
  // allow for small images; the buffer comes from the compressor's bound.
  for (uint32_t size : {8u, 16u, 64u, 256u}) {
    std::vector<uint8_t> noise(size * size * 4);
    // Seeding with the size makes the noise the same in each run, so a failure can be repeated.
    uint32_t state = size;
    // A linear congruential step that relies on unsigned wraparound. The byte comes from bits 16
    // to 23, as the lowest bits of such a generator repeat after a few steps. For size 8 the first
    // state is 238199713 and the first byte 50.
    for (auto& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    IsrvLibImgBufferEncoded* jpeg = m_Context->EncodeJpegCpuFromRgb(noise.data(), size, size, size * 4, 100, 0);
    ASSERT_NE(jpeg, nullptr) << size;
    const JpegComparison result = JpegCompareWithSource(jpeg->BufferGet(), jpeg->SizeGet(), noise.data(), size * 4);
    EXPECT_TRUE(result.decoded);
    // With full quality and no chroma subsampling just rounding errors remain, so a small limit
    // per channel holds even for noise.
    EXPECT_LE(result.maxDifference, 8) << size;
    jpeg->Release();
  }
}

TEST_F(ImageLibrary, QualityAndSubsamplingAreClamped) {
  platform::PixelBuffer* frame = platform::PixelBuffer::Create(128, 64);
  ScreenLikeFrameFill(frame->BaseAddress(), 128, 64, frame->BytesPerRow());
  LogCapture log;
  // The pairs go below and above the quality range and past the known subsampling values. The test
  // asks for a decodable picture without a failure trace; it does not fix which value the clamp
  // picks.
  for (auto [quality, subsampling] : {std::pair{0u, 2u}, {500u, 0u}, {70u, 99u}, {70u, 3u}}) {
    IsrvLibImgBufferEncoded* jpeg = m_Context->EncodeJpegCpuFromRgb(
        frame->BaseAddress(), 128, 64, static_cast<uint32_t>(frame->BytesPerRow()), quality, subsampling);
    ASSERT_NE(jpeg, nullptr) << quality << " " << subsampling;
    EXPECT_TRUE(
        JpegCompareWithSource(jpeg->BufferGet(), jpeg->SizeGet(), frame->BaseAddress(), frame->BytesPerRow()).decoded);
    jpeg->Release();
  }
  EXPECT_FALSE(log.Contains("failed"));
  frame->Release();
}

TEST_F(ImageLibrary, JpegBuffersReuseTheBlocksOfBuffersThatWent) {
  // Each picture belongs to the test and is released at its end. Different seeds give different
  // contents, so a stale block would show.
  auto frame = [](uint32_t seed) {
    platform::PixelBuffer* buffer = platform::PixelBuffer::Create(256, 128);
    ScreenLikeFrameFill(buffer->BaseAddress(), 256, 128, buffer->BytesPerRow(), seed);
    return buffer;
  };
  auto encode = [this](platform::PixelBuffer* from, uint32_t quality, uint32_t subsampling) {
    return m_Context->EncodeJpegCpuFromRgb(from->BaseAddress(), 256, 128, static_cast<uint32_t>(from->BytesPerRow()),
                                           quality, subsampling);
  };
  // Takes a copy, because the encoded bytes may not be read after the buffer is released.
  auto bytes = [](IsrvLibImgBufferEncoded* jpeg) {
    return std::vector<uint8_t>(jpeg->BufferGet(), jpeg->BufferGet() + jpeg->SizeGet());
  };
  platform::PixelBuffer* one = frame(3);
  platform::PixelBuffer* two = frame(9);
  IsrvLibImgBufferEncoded* first = encode(one, 80, 2);
  ASSERT_NE(first, nullptr);
  const std::vector<uint8_t> sent = bytes(first);
  // Kept for comparing addresses later; it must not be read through once first is released.
  const uint8_t* block = first->BufferGet();
  first->Release();
  // A failed fragment between frames leaves the thread's compressor usable.
  EXPECT_EQ(m_Context->EncodeJpegCpuFromRgb(nullptr, 64, 64, 256, 70, 2), nullptr);
  IsrvLibImgBufferEncoded* second = encode(one, 80, 2);
  ASSERT_NE(second, nullptr);
  // The refused encode in between must neither take the free block nor lose it.
  EXPECT_EQ(second->BufferGet(), block) << "the block of the buffer that went";
  EXPECT_EQ(bytes(second), sent) << "the same picture gives the same bytes";
  // While a buffer is held the next one has a block of its own; a reused
  // block holds the new picture whatever it held before.
  IsrvLibImgBufferEncoded* third = encode(two, 100, 0);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third->BufferGet(), second->BufferGet());
  second->Release();
  // Of the two blocks, third still holds one, so the block that second gave back is the one
  // expected here.
  IsrvLibImgBufferEncoded* fourth = encode(two, 80, 2);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->BufferGet(), block);
  // The block last held the picture of seed 3. Comparing with the picture of seed 9 shows that the
  // new bytes and the new size are in place.
  const JpegComparison result =
      JpegCompareWithSource(fourth->BufferGet(), fourth->SizeGet(), two->BaseAddress(), two->BytesPerRow());
  EXPECT_TRUE(result.decoded);
  EXPECT_GE(result.psnr, 28);
  // Buffers may outlive their context (a connection still sending them).
  m_Context->Release();
  // TearDown releases m_Context, so a new context has to replace the one just given up.
  m_Context = srvLibImgContextGet(nullptr);
  ASSERT_TRUE(m_Context->Initialize());
  third->Release();
  fourth->Release();
  one->Release();
  two->Release();
}

TEST_F(ImageLibrary, FailedCompressionReturnsNullWithTraces) {
  LogCapture log;
  EXPECT_EQ(m_Context->EncodeJpegCpuFromRgb(nullptr, 64, 64, 256, 70, 2), nullptr);
  // The searched text stops after the space because the compressor's own error message follows.
  // The outer call then adds a second line under its own name, so one failure leaves both.
  EXPECT_TRUE(log.Contains("SLIEncJpegLibjpegTurbo::BufferARGBCompress tj3Compress8 failed! "));
  EXPECT_TRUE(log.Contains("SLIContext::EncodeJpegCpuFromRgb failed! SLEncJpegLibjpegTurbo::BufferARGBCompress\n"));
  std::vector<uint8_t> pixels(64 * 4);
  // Valid pixels do not help when the width is zero; the result is null as well.
  EXPECT_EQ(m_Context->EncodeJpegCpuFromRgb(pixels.data(), 0, 1, 256, 70, 2), nullptr);
}

TEST_F(ImageLibrary, EncodeNoOpCopiesTheRows) {
  std::vector<uint8_t> rows(3 * 40, 7);
  // The size is the product of both numbers, 3 * 40 = 120 bytes.
  IsrvLibImgBufferEncoded* buffer = m_Context->EncodeNoOp(rows.data(), 3, 40);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->SizeGet(), 120u);
  EXPECT_NE(buffer->BufferGet(), rows.data());
  rows.assign(rows.size(), 9);  // the target changes while the copy is queued
  EXPECT_EQ(buffer->BufferGet()[0], 7);
  EXPECT_EQ(buffer->BufferGet()[119], 7);
  // The buffer arrives holding one reference for the caller, so AddRef gives 2 and two releases
  // bring it to 0.
  EXPECT_EQ(buffer->AddRef(), 2);
  EXPECT_EQ(buffer->Release(), 1);
  EXPECT_EQ(buffer->Release(), 0);
  // A null source is refused instead of giving an empty buffer.
  EXPECT_EQ(m_Context->EncodeNoOp(nullptr, 3, 40), nullptr);
}

TEST_F(ImageLibrary, EncodedBufferCreateZeroFillsAndCounts) {
  // Made directly, the object starts at a count of 0, unlike buffers from the context, which
  // arrive with 1. That is why the first AddRef below returns 1.
  auto* buffer = new SLIBufferEncoded();
  ASSERT_TRUE(buffer->Create(100));
  EXPECT_EQ(buffer->SizeGet(), 100u);
  // ASSERT stops at the first byte that is not zero instead of reporting up to a hundred failures.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(buffer->BufferGet()[i], 0);
  EXPECT_EQ(buffer->AddRef(), 1);
  EXPECT_EQ(buffer->Release(), 0);
  // A buffer that was never add-referenced goes at its first release.
  auto* fresh = new SLIBufferEncoded();
  // From a count of 0 the release returns -1, so code that waits for exactly 0 would overlook this
  // case.
  EXPECT_EQ(fresh->Release(), -1);
}

TEST_F(ImageLibrary, GpuBuffersCreateOpenAndCopy) {
  platform::PixelBufferRef created = nullptr;
  // The call also hands out the pixel buffer behind the wrapper. The test never releases created
  // itself, so it may be used just while own is alive.
  IsrvLibImgBufferRgbGpu* own = m_Context->BufferRgbGpuCreate(200, 100, created);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Width(), 200u);
  platform::PixelBuffer* foreign = Numbered(300, 150);
  uint32_t width = 0, height = 0;
  IsrvLibImgBufferRgbGpu* opened = m_Context->BufferRgbGpuGet(foreign, width, height);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(width, 300u);
  EXPECT_EQ(height, 150u);
  // Without a rectangle the copy covers the area common to both, here all 200x100 pixels of the
  // smaller target.
  ASSERT_TRUE(own->CopyFrom(opened, nullptr));
  ExpectPixel(created->BaseAddress(), created->BytesPerRow(), 199, 99, 199, 99);
  // The part is 64x64 and starts at its own (0, 0), so its last pixel (63, 63) is source pixel
  // (73, 83).
  IsrvLibImgBufferRgbGpu* part = opened->CopyToRgbGpu({10, 20, 74, 84});
  ASSERT_NE(part, nullptr);
  // This overload creates the CPU buffer itself, and the caller has to release it.
  IsrvLibImgBufferRgbCpu* cpu = part->CopyToRgbCpuDx(nullptr);
  ASSERT_NE(cpu, nullptr);
  uint32_t cpuWidth = 0, cpuHeight = 0, pitch = 0;
  uint8_t* mapped = cpu->OutputAcquire(cpuWidth, cpuHeight, pitch);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(cpuWidth, 64u);
  EXPECT_EQ(cpuHeight, 64u);
  ExpectPixel(mapped, pitch, 0, 0, 10, 20);
  ExpectPixel(mapped, pitch, 63, 63, 73, 83);
  LogCapture log;
  uint8_t wrong = 0;
  // A pointer that is not the mapped one is traced, yet the call returns true and unmaps. The
  // return value therefore does not tell a caller that it passed the wrong pointer.
  EXPECT_TRUE(cpu->OutputRelease(&wrong));
  EXPECT_TRUE(log.Contains("SLIBufferRgbCpuDx::OutputRelease failed! 0x"));
  EXPECT_NE(cpu->OutputAcquire(cpuWidth, cpuHeight, pitch), nullptr);  // it was unmapped anyway
  EXPECT_TRUE(cpu->OutputRelease(mapped));
  cpu->Release();
  part->Release();
  opened->Release();
  EXPECT_EQ(foreign->RetainCount(), 1u);  // a wrapper does not own the pixels
  foreign->Release();
  own->Release();
}

TEST_F(ImageLibrary, RegionCopiesStayInPlaceAndInsideBothBuffers) {
  platform::PixelBufferRef pixels = nullptr;
  IsrvLibImgBufferRgbGpu* target = m_Context->BufferRgbGpuCreate(200, 100, pixels);
  platform::PixelBuffer* foreign = Numbered(300, 80);
  uint32_t width = 0, height = 0;
  IsrvLibImgBufferRgbGpu* source = m_Context->BufferRgbGpuGet(foreign, width, height);
  // The region is cut to both buffers: the target ends at column 200 and the source at row 80,
  // which leaves {150, 60, 200, 80}. Pixels keep their coordinates instead of moving to the top
  // left.
  ASSERT_TRUE(target->CopyRegionFrom(source, {150, 60, 400, 400}));
  ExpectPixel(pixels->BaseAddress(), pixels->BytesPerRow(), 150, 60, 150, 60);
  ExpectPixel(pixels->BaseAddress(), pixels->BytesPerRow(), 199, 79, 199, 79);
  ExpectPixel(pixels->BaseAddress(), pixels->BytesPerRow(), 149, 60, 0, 0);  // outside: untouched
  ExpectPixel(pixels->BaseAddress(), pixels->BytesPerRow(), 150, 59, 0, 0);
  // Columns 250 to 299 lie beyond the 200-wide target, so the common area is empty. That counts as
  // success, whereas a null source is a failure.
  EXPECT_TRUE(target->CopyRegionFrom(source, {250, 0, 300, 10}));  // in neither: nothing to do
  EXPECT_FALSE(target->CopyRegionFrom(nullptr, {0, 0, 10, 10}));
  IsrvLibImgBufferRgbCpu* cpu = m_Context->BufferRgbCpuCreate(200, 100);
  // The negative left edge is cut to 0, leaving {0, 10, 30, 20}. Column 29 is the last one written
  // and column 30 stays zero.
  ASSERT_TRUE(source->CopyRegionToRgbCpuDx(cpu, {-20, 10, 30, 20}));
  uint32_t cpuWidth = 0, cpuHeight = 0, pitch = 0;
  uint8_t* mapped = cpu->OutputAcquire(cpuWidth, cpuHeight, pitch);
  ExpectPixel(mapped, pitch, 0, 10, 0, 10);
  ExpectPixel(mapped, pitch, 29, 19, 29, 19);
  ExpectPixel(mapped, pitch, 30, 19, 0, 0);
  cpu->OutputRelease(mapped);
  cpu->Release();
  source->Release();
  target->Release();
  foreign->Release();
}

TEST_F(ImageLibrary, GpuBufferFailuresTrace) {
  LogCapture log;
  platform::PixelBufferRef created = nullptr;
  EXPECT_EQ(m_Context->BufferRgbGpuCreate(0, 10, created), nullptr);
  EXPECT_EQ(m_Context->BufferRgbCpuCreate(10, 0), nullptr);
  // The CPU variant traces under the name of the GPU one, so both failed creations show up as the
  // same line.
  EXPECT_EQ(log.Lines("SLIContext::BufferRgbGpuCreate failed! pBuffer->Create\n").size(), 2u);
  IsrvLibImgBufferRgbGpu* buffer = m_Context->BufferRgbGpuCreate(64, 64, created);
  ASSERT_NE(buffer, nullptr);
  const _RECT zero{0, 0, 0, 0};
  EXPECT_EQ(buffer->CopyToRgbCpuDx(&zero), nullptr);
  EXPECT_TRUE(log.Contains("SLIBufferRgbGpu::CopyToRgbCpuDx failed! Invalid subrectangle:{0;0;0;0}\n"));
  // With a target argument the call returns a bool; with a rectangle alone it returns a new buffer
  // or null.
  EXPECT_FALSE(buffer->CopyToRgbCpuDx(nullptr, nullptr));
  EXPECT_TRUE(log.Contains("SLIBufferRgbGpu::CopyToRgbCpuDx failed! NULL == pBufferTarget\n"));
  EXPECT_FALSE(buffer->CopyFrom(nullptr, nullptr));
  EXPECT_TRUE(log.Contains("SLIBufferRgbGpu::CopyFrom failed! NULL == pBufferSource\n"));
  // Equal left and right edges give no width, so no buffer is made although the rectangle is not
  // all zero.
  EXPECT_EQ(buffer->CopyToRgbGpu({5, 5, 5, 9}), nullptr);
  EXPECT_TRUE(log.Contains("SLIBufferRgbGpu::CopyToRgbGpu failed!\n"));
  buffer->Release();
}

TEST_F(ImageLibrary, ContextOperationsWithoutAnImplementation) {
  LogCapture log;
  // SetUp has initialized the context already, and a second call is refused rather than ignored.
  EXPECT_FALSE(m_Context->Initialize());
  EXPECT_TRUE(log.Contains("SLIContext::Initialize failed! already initialized\n"));
  EXPECT_FALSE(m_Context->DesktopDuplicationInitialize());
  EXPECT_FALSE(m_Context->DesktopDuplicationUninitialize());
  // Uninitialize traces under the name of Initialize, which makes two lines of the same text.
  EXPECT_EQ(log.Lines("SLIContext::DesktopDuplicationInitialize failed! NOT IMPLEMENTED\n").size(), 2u);
  EXPECT_FALSE(m_Context->DesktopDuplicationFrameAcquire());
  EXPECT_TRUE(log.Contains("SLIContext::DesktopDuplicationFrameAcquire failed! NOT IMPLEMENTED\n"));
  EXPECT_FALSE(m_Context->DesktopDuplicationFrameRelease());
  EXPECT_TRUE(log.Contains("SLIContext::DesktopDuplicationFrameRelease failed! NOT IMPLEMENTED\n"));
  // Render is the exception here: it reports success, while the other calls in this test refuse.
  EXPECT_TRUE(m_Context->Render());
  EXPECT_EQ(m_Context->EncodeYuvGpu(nullptr, 64, 64, 2, {0, 0, 64, 64}), nullptr);
  EXPECT_TRUE(log.Contains("SLIContext::EncodeYuvGpu failed! NOT IMPLEMENTED\n"));
  EXPECT_EQ(m_Context->EncodeYuvCpu(nullptr, 256, {0, 0, 64, 64}, 2), nullptr);
  EXPECT_TRUE(log.Contains("SLIContext::EncodeYuvCpu failed! NOT IMPLEMENTED\n"));
  EXPECT_EQ(m_Context->DecodeH264(nullptr, 0), nullptr);
  EXPECT_TRUE(log.Contains("SLIContext::DecodeH264 failed! NOT IMPLEMENTED\n"));
}

// A context released before its buffers says so, and the buffers it leaves
// behind still work and can be released: their pixels do not depend on it.
TEST(ImageLibraryContext, ReleasedBeforeItsBuffersTracesThemAndLeavesThemUsable) {
  // Written without the fixture because the context goes away in the middle of the test, and
  // TearDown would release it again.
  SLIUtilDebugLevelSet(1, nullptr);
  IsrvLibImgContext* context = srvLibImgContextGet(nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->Initialize());
  platform::PixelBufferRef pixels = nullptr;
  IsrvLibImgBufferRgbGpu* gpu = context->BufferRgbGpuCreate(128, 64, pixels);
  IsrvLibImgBufferRgbCpu* cpu = context->BufferRgbCpuCreate(128, 64);
  ASSERT_NE(gpu, nullptr);
  ASSERT_NE(cpu, nullptr);
  LogCapture log;
  context->Release();
  // The count covers both kinds of buffer, one GPU and one CPU.
  EXPECT_TRUE(log.Contains("SLIContext::Release failed! 2 buffers still alive\n"));
  // Filling after the context has gone makes sure that the copy below reads live pixels and not
  // something stored earlier.
  std::memset(pixels->BaseAddress(), 0x5A, pixels->BytesPerRow() * pixels->Height());
  ASSERT_TRUE(gpu->CopyToRgbCpuDx(cpu, nullptr));
  uint32_t width = 0, height = 0, pitch = 0;
  const uint8_t* mapped = cpu->OutputAcquire(width, height, pitch);
  ASSERT_NE(mapped, nullptr);
  // This is the first byte of the bottom right pixel, row 63 and column 127, so the copy must have
  // reached the end.
  EXPECT_EQ(mapped[pitch * 63 + 127 * 4], 0x5A);
  EXPECT_TRUE(cpu->OutputRelease(const_cast<uint8_t*>(mapped)));
  cpu->Release();
  gpu->Release();
  SLIUtilDebugLevelSet(0, nullptr);
}

TEST_F(ImageLibrary, DebugLevelSetSelectsMaskAndSink) {
  LogCapture log;
  // The exported setter controls the same state that SLIUtilDebugTrace reads. Mask 1 lets level 1
  // through and holds back level 2.
  tsviewLibImgDebugLevelSet(1, nullptr);
  SLIUtilDebugTrace(2, L"sli-not-selected\n");
  SLIUtilDebugTrace(1, L"sli-selected\n");
  // A sink takes the lines away from the log.
  tsviewLibImgDebugLevelSet(1, [](const wchar_t*) {});
  SLIUtilDebugTrace(1, L"sli-with-sink\n");
  // Without a sink the lines go to the log again, so the checks of later tests are not affected.
  tsviewLibImgDebugLevelSet(1, nullptr);
  EXPECT_FALSE(log.Contains("sli-not-selected"));
  EXPECT_TRUE(log.Contains("sli-selected"));
  EXPECT_FALSE(log.Contains("sli-with-sink"));
}

TEST_F(ImageLibrary, EngineWrappersShareOrOwnTheContext) {
  LogCapture log;
  SELibImgBufferDxGpu own;
  // The cast picks the overload that makes a context of its own; a bare nullptr could not choose
  // between the pointer overloads.
  ASSERT_TRUE(own.Initialize(static_cast<void*>(nullptr)));
  EXPECT_EQ(own.m_OwnsContext, 1u);
  EXPECT_TRUE(own.Initialize(static_cast<void*>(nullptr)));  // already set
  SELibImgBufferDxGpu shared;
  EXPECT_TRUE(shared.Initialize(m_Context));
  EXPECT_EQ(shared.m_OwnsContext, 0u);
  EXPECT_TRUE(shared.Initialize(m_Context));
  // Repeating the same context is accepted, but a wrapper refuses to change to another one while
  // it is set.
  EXPECT_FALSE(shared.Initialize(own.m_pContextImagingLibrary));
  EXPECT_TRUE(log.Contains("SELibImgBufferDxGpu::Initialize failed!\n"));

  platform::PixelBufferRef pixels = nullptr;
  ASSERT_TRUE(own.Create(128, 64, pixels));
  platform::PixelBuffer* foreign = Numbered(128, 64);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(shared.Open(foreign, &width, &height));
  EXPECT_EQ(width, 128u);
  // The two wrappers belong to different contexts, so this also shows that a copy may cross from
  // one to the other.
  ASSERT_TRUE(own.CopyFrom(shared));
  ExpectPixel(pixels->BaseAddress(), pixels->BytesPerRow(), 127, 63, 127, 63);

  SELibImgBufferDxCpu cpu;
  // Before Create each call has to fail with a trace instead of using the null buffer.
  EXPECT_EQ(cpu.Acquire(), nullptr);
  EXPECT_TRUE(
      log.Contains("SELibImgBufferDxCpu::Acquire failed! nullptr == m_pBufferCpu (this should never happen)\n"));
  EXPECT_FALSE(cpu.CopyFrom(own, nullptr));
  EXPECT_TRUE(log.Contains("SELibImgBufferDxCpu::CopyFrom failed! nullptr == m_pBufferCpu\n"));
  cpu.Release(nullptr);
  EXPECT_TRUE(log.Contains("SELibImgBufferDxCpu::Release failed! nullptr == m_pBufferCpu\n"));
  EXPECT_FALSE(cpu.Create(m_Context, 0, 0));
  EXPECT_TRUE(log.Contains("SELibImgBufferDxCpu::Create failed!\n"));
  ASSERT_TRUE(cpu.Create(m_Context, 128, 64));
  ASSERT_TRUE(cpu.CopyFrom(own, nullptr));
  uint8_t* mapped = cpu.Acquire();
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(cpu.m_Width, 128u);
  // 128 pixels of 4 bytes make 512, so the rows carry no padding at this width.
  EXPECT_EQ(cpu.m_Pitch, 512u);
  ExpectPixel(mapped, cpu.m_Pitch, 100, 50, 100, 50);
  cpu.Release(mapped);
  cpu.Destroy();
  EXPECT_EQ(cpu.m_pBufferCpu, nullptr);

  // Without Initialize there is no context, and both ways of getting a buffer must return false.
  SELibImgBufferDxGpu empty;
  EXPECT_FALSE(empty.Open(foreign));
  EXPECT_TRUE(log.Contains("SELibImgBufferDxGpu::Open m_pContextImagingLibrary->BufferRgbGpuGet failed!\n"));
  platform::PixelBufferRef none = nullptr;
  EXPECT_FALSE(empty.Create(64, 64, none));
  EXPECT_TRUE(log.Contains("SELibImgBufferDxGpu::Create failed! pContextImagingLibrary->BufferRgbGpuCreate\n"));
  // The sharing wrapper has to leave m_Context alone, as TearDown still releases it. The owning
  // wrapper drops its context, and its pointer becomes null.
  shared.Uninitialize();
  own.Uninitialize();
  EXPECT_EQ(own.m_pContextImagingLibrary, nullptr);
  EXPECT_EQ(foreign->RetainCount(), 1u);
  foreign->Release();
}

}  // namespace
