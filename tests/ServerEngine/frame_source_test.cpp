#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "L6FrameDirtyRegions.h"
#include "L6FrameSource.h"
#include "LogCapture.h"
#include "SEUtil.h"

std::ostream& operator<<(std::ostream& out, const _RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

class FrameSource : public ::testing::Test {
 protected:
  void SetUp() override { SEUtilDebugLevelSet(1, 0, nullptr); }
  void TearDown() override { SEUtilDebugLevelSet(0, 0, nullptr); }
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

platform::PixelBuffer* Filled(uint32_t width, uint32_t height, uint8_t value) {
  platform::PixelBuffer* buffer = platform::PixelBuffer::Create(width, height);
  std::fill_n(buffer->BaseAddress(), buffer->BytesPerRow() * height, value);
  return buffer;
}

TEST_F(FrameSource, CaptureTimesTakeReportsBatch) {
  L6FrameSource source;
  ASSERT_TRUE(source.Create(64, 64, nullptr));
  platform::PixelBuffer* captured = Filled(64, 64, 1);
  int64_t last = -1, first = -1;
  uint32_t count = 99;
  source.CaptureTimesTake(last, first, count);  // nothing recorded: untouched
  EXPECT_EQ(last, -1);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(count, 99u);

  const int64_t before = NowMs();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(source.CopyFrom(captured));
  const int64_t after = NowMs();
  source.CaptureTimesTake(last, first, count);
  EXPECT_EQ(count, 2u);
  EXPECT_GE(first, before);
  EXPECT_GE(last, first);
  EXPECT_LE(last, after);

  ASSERT_TRUE(source.CopyFrom(captured));
  source.CaptureTimesTake(last, first, count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(first, 0);
  EXPECT_GE(last, before);
  // The take emptied the list.
  last = -1;
  source.CaptureTimesTake(last, first, count);
  EXPECT_EQ(last, -1);
  captured->Release();
  source.Destroy();
  EXPECT_EQ(source.m_pPixelBuffer, nullptr);
}

TEST_F(FrameSource, CopyFromAndOpenedCopyTo) {
  L6FrameSource intermediate;
  ASSERT_TRUE(intermediate.Create(200, 100, nullptr));
  ASSERT_NE(intermediate.m_pPixelBuffer, nullptr);
  EXPECT_EQ(intermediate.m_Width, 200u);
  // A larger capture: the common top-left part is copied.
  platform::PixelBuffer* captured = Filled(300, 120, 0x5A);
  ASSERT_TRUE(intermediate.CopyFrom(captured));
  const platform::PixelBuffer* pixels = intermediate.m_pPixelBuffer;
  EXPECT_EQ(pixels->BaseAddress()[99 * pixels->BytesPerRow() + 199 * 4], 0x5A);

  L6FrameSource view;
  ASSERT_TRUE(view.Open(intermediate.m_pPixelBuffer, nullptr));
  EXPECT_EQ(view.m_Width, 200u);
  EXPECT_EQ(view.m_Height, 100u);
  SELibImgBufferDxGpu target;
  ASSERT_TRUE(target.Initialize(static_cast<void*>(nullptr)));
  platform::PixelBufferRef targetPixels = nullptr;
  ASSERT_TRUE(target.Create(128, 64, targetPixels));
  ASSERT_TRUE(view.CopyTo(target));
  EXPECT_EQ(targetPixels->BaseAddress()[63 * targetPixels->BytesPerRow() + 127 * 4], 0x5A);
  target.Uninitialize();
  view.Close();
  intermediate.Destroy();
  EXPECT_EQ(captured->RetainCount(), 1u);
  captured->Release();
}

TEST_F(FrameSource, RegionCopiesRefreshOnlyTheRegion) {
  L6FrameSource intermediate;
  ASSERT_TRUE(intermediate.Create(128, 64, nullptr));
  platform::PixelBuffer* first = Filled(128, 64, 1);
  platform::PixelBuffer* second = Filled(128, 64, 2);
  ASSERT_TRUE(intermediate.CopyFrom(first));
  const _RECT region{64, 0, 128, 32};
  ASSERT_TRUE(intermediate.CopyFrom(second, &region));
  const platform::PixelBuffer* pixels = intermediate.m_pPixelBuffer;
  auto at = [](const platform::PixelBuffer* b, int x, int y) { return b->BaseAddress()[y * b->BytesPerRow() + x * 4]; };
  EXPECT_EQ(at(pixels, 63, 0), 1);
  EXPECT_EQ(at(pixels, 64, 0), 2);
  EXPECT_EQ(at(pixels, 127, 31), 2);
  EXPECT_EQ(at(pixels, 127, 32), 1);

  L6FrameSource view;
  ASSERT_TRUE(view.Open(intermediate.m_pPixelBuffer, nullptr));
  SELibImgBufferDxGpu target;
  ASSERT_TRUE(target.Initialize(static_cast<void*>(nullptr)));
  platform::PixelBufferRef targetPixels = nullptr;
  ASSERT_TRUE(target.Create(128, 64, targetPixels));
  const _RECT corner{0, 32, 16, 64};
  ASSERT_TRUE(view.CopyTo(target, &corner));
  EXPECT_EQ(at(targetPixels, 0, 32), 1);
  EXPECT_EQ(at(targetPixels, 64, 0), 0);
  target.Uninitialize();
  view.Close();
  intermediate.Destroy();
  first->Release();
  second->Release();
}

TEST_F(FrameSource, FailuresTrace) {
  LogCapture log;
  L6FrameSource none;
  platform::PixelBuffer* captured = Filled(64, 64, 1);
  EXPECT_FALSE(none.CopyFrom(captured));  // no intermediate frame yet
  EXPECT_TRUE(log.Contains("L6FrameSource::CopyFrom failed! BufferSource.Open\n"));
  L6FrameSource source;
  EXPECT_FALSE(source.Create(0, 64, nullptr));
  EXPECT_EQ(source.m_pPixelBuffer, nullptr);
  source.Destroy();
  captured->Release();
}

struct CombineCase {
  std::vector<_RECT> regions;
  _RECT current;
  _RECT expected;
};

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
    dirty.Initialize(1920, 1080, regions.empty() ? nullptr : regions.data(), static_cast<uint32_t>(regions.size()));
    EXPECT_EQ(dirty.UpdateRectanglesCombine(c.current), c.expected)
        << "first " << (c.regions.empty() ? _RECT{} : c.regions[0]);
  }
}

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
  EXPECT_TRUE(dirty.ResolutionEquals(1920, 1080));
  EXPECT_FALSE(dirty.ResolutionEquals(1920, 1200));
  const UpdateRegion regions[] = {{0, 0, {100, 100, 101, 101}}, {0, 0, {300, 50, 310, 60}}};
  L6FrameDirtyRegions two;
  two.Initialize(1920, 1080, regions, 2);
  two.UpdateRectanglesCombine({1, 2, 3, 4});
  EXPECT_TRUE(log.Contains(
      "L6FrameDirtyRegions::UpdateRectanglesCombine 01: 300;50;310;60 (coalescing with 100;100;101;101 1920;1080)\n"));
  EXPECT_TRUE(log.Contains(
      "L6FrameDirtyRegions::UpdateRectanglesCombine 02: 100;50;310;101 (coalescing with 1;2;3;4 1920;1080)\n"));
  EXPECT_TRUE(log.Contains("L6FrameDirtyRegions::UpdateRectanglesCombine 03: 1;2;310;101 (after validation)\n"));
  EXPECT_TRUE(log.Contains("L6FrameDirtyRegions::UpdateRectanglesCombine 04: 0;2;320;101 (after alignment)\n"));
  // Copies keep the regions.
  L6FrameDirtyRegions copy = two;
  EXPECT_EQ(copy.UpdateRectanglesCombine({0, 0, 0, 0}), (_RECT{94, 50, 320, 114}));
}

}  // namespace
