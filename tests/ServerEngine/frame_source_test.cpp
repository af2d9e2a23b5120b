/*
 * Exercises how a captured frame is held, viewed and copied, and how its changed regions become
 * one rectangle. The holding tests pass buffers to Hold and read them back with PixelBufferRetain,
 * using retain counts to show who owns a reference. The view test opens a buffer, then copies it
 * into GPU and CPU targets created in the view's own context, so those targets have to go before
 * the view closes. The dirty-region tests call Initialize with the frame size and regions first,
 * then UpdateRectanglesCombine, which merges them with a current rectangle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "L6FrameDirtyRegions.h"
#include "L6FrameSource.h"
#include "LogCapture.h"
#include "SEUtil.h"

// Lets a failed EXPECT_EQ on rectangles print the four edges instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const _RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// The debug level is set through a free function and outlasts a test object, so TearDown puts it
// back to 0 for whichever test runs next.
class FrameSource : public ::testing::Test {
 protected:
  void SetUp() override { SEUtilDebugLevelSet(1, 0, nullptr); }
  void TearDown() override { SEUtilDebugLevelSet(0, 0, nullptr); }
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Fills whole rows, padding included, so any byte of any pixel identifies the buffer a copy came
// from. The caller gets the creating reference and must release it.
platform::PixelBuffer* Filled(uint32_t width, uint32_t height, uint8_t value) {
  platform::PixelBuffer* buffer = platform::PixelBuffer::Create(width, height);
  std::fill_n(buffer->BaseAddress(), buffer->BytesPerRow() * height, value);
  return buffer;
}

TEST_F(FrameSource, CaptureTimesTakeReportsBatch) {
  L6FrameSource source;
  platform::PixelBuffer* captured = Filled(64, 64, 1);
  int64_t last = -1, first = -1;
  uint32_t count = 99;
  source.CaptureTimesTake(last, first, count);  // nothing recorded: untouched
  EXPECT_EQ(last, -1);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(count, 99u);

  const int64_t before = NowMs();
  // Three holds give a count of 2: the newest frame is reported through last, and the count covers
  // only the earlier ones, whose oldest time is first.
  for (int i = 0; i < 3; ++i) source.Hold(captured);
  const int64_t after = NowMs();
  source.CaptureTimesTake(last, first, count);
  EXPECT_EQ(count, 2u);
  EXPECT_GE(first, before);
  EXPECT_GE(last, first);
  EXPECT_LE(last, after);

  source.Hold(captured);
  source.CaptureTimesTake(last, first, count);
  // A single hold leaves no earlier frame, so the count is 0 and first becomes 0 rather than
  // repeating last.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(first, 0);
  EXPECT_GE(last, before);
  // The take emptied the list.
  last = -1;
  source.CaptureTimesTake(last, first, count);
  EXPECT_EQ(last, -1);
  source.Destroy();
  EXPECT_EQ(source.PixelBufferRetain(), nullptr);
  // The same buffer was held four times, yet only the creating reference is left after Destroy, so
  // each repeated Hold balances its retain.
  EXPECT_EQ(captured->RetainCount(), 1u);
  captured->Release();
}

TEST_F(FrameSource, HoldKeepsTheNewestBufferWithoutCopying) {
  L6FrameSource intermediate;
  EXPECT_EQ(intermediate.PixelBufferRetain(), nullptr);
  platform::PixelBuffer* first = Filled(300, 120, 0x5A);
  platform::PixelBuffer* second = Filled(300, 120, 0x33);
  intermediate.Hold(first);
  EXPECT_EQ(first->RetainCount(), 2u);
  platform::PixelBuffer* held = intermediate.PixelBufferRetain();
  EXPECT_EQ(held, first);
  // One reference each for the test, the source and the caller of PixelBufferRetain; that caller
  // has to release its own.
  EXPECT_EQ(first->RetainCount(), 3u);
  held->Release();
  // A newer frame takes the place of the older, which goes back to its owner.
  intermediate.Hold(second);
  EXPECT_EQ(first->RetainCount(), 1u);
  EXPECT_EQ(second->RetainCount(), 2u);
  intermediate.Destroy();
  EXPECT_EQ(second->RetainCount(), 1u);
  first->Release();
  second->Release();
}

TEST_F(FrameSource, ViewFollowsNewerFramesAndCopiesOnlyTheRegion) {
  // Reads the first byte of a 4-byte pixel. Rows are stepped by BytesPerRow, which may exceed
  // width * 4.
  auto at = [](const platform::PixelBuffer* b, int x, int y) { return b->BaseAddress()[y * b->BytesPerRow() + x * 4]; };
  platform::PixelBuffer* first = Filled(300, 120, 1);
  platform::PixelBuffer* second = Filled(300, 120, 2);
  L6FrameSource view;
  ASSERT_TRUE(view.Open(first, nullptr));
  EXPECT_EQ(view.m_Width, 300u);
  EXPECT_EQ(view.m_Height, 120u);
  IsrvLibImgContext* context = view.ContextOpenedGet();
  ASSERT_NE(context, nullptr);
  SELibImgBufferDxGpu target;
  ASSERT_TRUE(target.Initialize(context));
  platform::PixelBufferRef targetPixels = nullptr;
  ASSERT_TRUE(target.Create(128, 64, targetPixels));
  // A smaller target takes the common top-left part.
  ASSERT_TRUE(view.CopyTo(target));
  EXPECT_EQ(at(targetPixels, 127, 63), 1);

  // The next frame keeps the context (the target lives in it); only the
  // region is refreshed.
  ASSERT_TRUE(view.Open(second, nullptr));
  EXPECT_EQ(view.ContextOpenedGet(), context);
  // Right and bottom are exclusive: column 64 and row 31 are refreshed to 2, while column 63 and
  // row 32 keep the 1 from the first copy.
  const _RECT region{64, 0, 128, 32};
  ASSERT_TRUE(view.CopyTo(target, &region));
  EXPECT_EQ(at(targetPixels, 63, 0), 1);
  EXPECT_EQ(at(targetPixels, 64, 0), 2);
  EXPECT_EQ(at(targetPixels, 127, 31), 2);
  EXPECT_EQ(at(targetPixels, 127, 32), 1);
  SELibImgBufferDxCpu cpu;
  ASSERT_TRUE(cpu.Create(context, 128, 64));
  const _RECT corner{0, 32, 16, 64};
  ASSERT_TRUE(view.CopyTo(cpu, &corner));
  uint8_t* mapped = cpu.Acquire();
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[32 * cpu.m_Pitch], 2);
  // Row 0, column 64 lies outside the copied corner and still reads 0, so the copy left the rest
  // of the CPU buffer alone.
  EXPECT_EQ(mapped[64 * 4], 0);
  cpu.Release(mapped);
  cpu.Destroy();
  // The target lives in the view's context, so it is torn down before Close.
  target.Uninitialize();
  view.Close();
  EXPECT_EQ(first->RetainCount(), 1u);  // a view does not own the pixels
  first->Release();
  second->Release();
}

struct CombineCase {
  std::vector<_RECT> regions;
  _RECT current;
  _RECT expected;
};

// In the expected values a left edge of 100 becomes 94 and 1800 becomes 1790, while right edges
// land on multiples of 16 unless the frame ends first. Small regions grow to at least 64 rows: top
// 10, bottom 20 gives bottom 74. An all-zero current rectangle adds nothing; otherwise the second
// case would start at 0, not 94.
TEST_F(FrameSource, DirtyRegionsCombineIntoOneAlignedRectangle) {
  const CombineCase cases[] = {
      {{{10, 10, 20, 20}}, {0, 0, 0, 0}, {0, 10, 80, 74}},
      {{{100, 100, 101, 101}, {300, 50, 310, 60}}, {0, 0, 0, 0}, {94, 50, 320, 114}},
      {{}, {0, 0, 0, 0}, {0, 0, 1920, 1080}},
      {{{100, 100, 200, 200}}, {500, 500, 600, 600}, {94, 100, 608, 600}},
      // Regions reaching outside the frame, the first one included, are clamped.
      {{{-50, -50, 40, 40}, {1900, 1000, 2500, 1500}}, {0, 0, 0, 0}, {0, 0, 1920, 1080}},
      {{{1800, 1000, 2500, 1500}}, {0, 0, 0, 0}, {1790, 1000, 1920, 1080}},
      // A region list of all-zero rectangles means the whole frame.
      {{{0, 0, 0, 0}}, {0, 0, 0, 0}, {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) {
    std::vector<UpdateRegion> regions;
    for (const _RECT& r : c.regions) regions.push_back({r.left, r.top, r});
    L6FrameDirtyRegions dirty;
    // No regions is passed as null with count 0, which is valid and yields the whole frame; null
    // with a nonzero count is an error.
    dirty.Initialize(1920, 1080, regions.empty() ? nullptr : regions.data(), static_cast<uint32_t>(regions.size()));
    EXPECT_EQ(dirty.UpdateRectanglesCombine(c.current), c.expected)
        << "first " << (c.regions.empty() ? _RECT{} : c.regions[0]);
  }
}

// A 40x30 frame is smaller than the 64-row minimum, so growth has to stop at the frame edges while
// still covering the region. With width 101, rounding the right edge up must not pass 101.
TEST_F(FrameSource, DirtyRegionsOfSmallFrameStayInside) {
  const UpdateRegion region{0, 0, {2, 2, 4, 4}};
  L6FrameDirtyRegions dirty;
  dirty.Initialize(40, 30, &region, 1);
  const _RECT small = dirty.UpdateRectanglesCombine({0, 0, 0, 0});
  EXPECT_EQ(small.left, 0);
  EXPECT_EQ(small.top, 0);
  EXPECT_GE(small.right, 4);
  EXPECT_LE(small.right, 40);
  EXPECT_GE(small.bottom, 4);
  EXPECT_LE(small.bottom, 30);
  dirty.Initialize(101, 64, &region, 1);
  const _RECT odd = dirty.UpdateRectanglesCombine({0, 0, 0, 0});
  EXPECT_LE(odd.right, 101);
}

TEST_F(FrameSource, DirtyRegionsTraceAndResolution) {
  LogCapture log;
  SEUtilDebugLevelSet(0x101, 0, nullptr);
  L6FrameDirtyRegions dirty;
  dirty.Initialize(1920, 1080, nullptr, 3);
  EXPECT_TRUE(log.Contains("L6FrameDirtyRegions::Initialize failed!\n"));
  // The frame size is stored even though Initialize reported the missing region list.
  EXPECT_TRUE(dirty.ResolutionEquals(1920, 1080));
  EXPECT_FALSE(dirty.ResolutionEquals(1920, 1200));
  const UpdateRegion regions[] = {{0, 0, {100, 100, 101, 101}}, {0, 0, {300, 50, 310, 60}}};
  L6FrameDirtyRegions two;
  two.Initialize(1920, 1080, regions, 2);
  two.UpdateRectanglesCombine({1, 2, 3, 4});
  // The trace follows each stage: the two regions merge by outermost edges to 100;50;310;101,
  // adding 1;2;3;4 gives 1;2;310;101, and alignment then moves left to 0 and right to 320. Bottom
  // stays 101 because 99 rows already exceed the minimum.
  EXPECT_TRUE(log.Contains(
      "L6FrameDirtyRegions::UpdateRectanglesCombine 01: 300;50;310;60 (coalescing with 100;100;101;101 1920;1080)\n"));
  EXPECT_TRUE(log.Contains(
      "L6FrameDirtyRegions::UpdateRectanglesCombine 02: 100;50;310;101 (coalescing with 1;2;3;4 1920;1080)\n"));
  EXPECT_TRUE(log.Contains("L6FrameDirtyRegions::UpdateRectanglesCombine 03: 1;2;310;101 (after validation)\n"));
  EXPECT_TRUE(log.Contains("L6FrameDirtyRegions::UpdateRectanglesCombine 04: 0;2;320;101 (after alignment)\n"));
  // Copies keep the regions.
  L6FrameDirtyRegions copy = two;
  // The earlier call's 1;2;3;4 does not reappear here, so a current rectangle affects only the
  // call it is passed to. Rows 50 to 101 are too few, hence bottom 114.
  EXPECT_EQ(copy.UpdateRectanglesCombine({0, 0, 0, 0}), (_RECT{94, 50, 320, 114}));
}

}  // namespace
