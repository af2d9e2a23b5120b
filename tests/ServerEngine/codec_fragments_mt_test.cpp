/*
 * Checks how L6Codec splits a captured frame into fragments and encodes them. A filled pixel
 * buffer is held by one frame source and opened by a second as a view, an L6FrameTarget copies
 * from that view, and a start method of the codec gives tasks to a scheduler. Run collects the
 * finished tasks as sorted fragments, which the tests compare with the target's own pixels. The
 * targets share the imaging context of the fixture, so they are local to the test bodies and gone
 * before TearDown releases it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "JpegCompare.h"
#include "L6Codec.h"
#include "L6FrameSource.h"
#include "L6FrameTarget.h"
#include "LogCapture.h"
#include "SEUtil.h"
#include "ScreenLikeFrame.h"

// Stands in the global namespace beside _RECT, because googletest finds printing operators by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const _RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Orders by top before left, so sorted fragments run down the frame even when they overlap.
bool operator<(const _RECT& a, const _RECT& b) {
  return std::tie(a.top, a.left, a.bottom, a.right) < std::tie(b.top, b.left, b.bottom, b.right);
}

SEDisplayMonitorSectionSettings Section(int32_t width, int32_t height, int32_t type, int32_t fragments,
                                        int32_t quality = 70, int32_t subsampling = 2) {
  SEDisplayMonitorSectionSettings section;
  section.Width = width;
  section.Height = height;
  section.EncodingType = type;
  section.FragmentCount = fragments;
  section.Quality = quality;
  section.Subsampling = subsampling;
  section.UpdateRects = true;
  return section;
}

struct Fragment {
  _RECT rectangle;
  int32_t pitch;
  std::vector<uint8_t> bytes;
};

// A monitor's intermediate frame and one pipeline's view, target and
// scheduler, run the way a pipeline runs one frame.
class CodecFragments : public ::testing::Test {
 protected:
  void SetUp() override {
    SEUtilDebugLevelSet(1, 0, nullptr);
    m_Captured = platform::PixelBuffer::Create(1920, 1080);
    ScreenLikeFrameFill(m_Captured->BaseAddress(), 1920, 1080, m_Captured->BytesPerRow(), 7);
    m_Intermediate.Hold(m_Captured);
    ASSERT_TRUE(m_View.Open(m_Captured, nullptr));
    ASSERT_TRUE(m_Holder.Initialize(static_cast<void*>(nullptr)));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the test's own hold on the pixel buffer goes last,
    // after the view and the intermediate frame have finished with it.
    m_Holder.Uninitialize();
    m_View.Close();
    m_Intermediate.Destroy();
    m_Captured->Release();
    SEUtilDebugLevelSet(0, 0, nullptr);
  }

  // Starts the frame, collects what reaches the transmitter, sorted by place.
  template <typename Start>
  std::vector<Fragment> Run(L6FrameTarget& target, Start start) {
    // A section may ask for 0 fragments, but the scheduler is still given at least 1.
    SETaskSchedulerCodec scheduler(std::max(target.m_Settings.FragmentCount, 1));
    EXPECT_TRUE(scheduler.Initialize());
    // The codec gets the scheduler before ProcessStart is called; the loop below then takes
    // finished tasks until a null marks the end.
    m_Started = start(scheduler);
    scheduler.ProcessStart();
    std::vector<Fragment> fragments;
    while (SETaskBase* task = scheduler.TaskCompletedGet()) {
      Fragment fragment;
      IsrvLibImgBufferEncoded* buffer = task->ResultGet(fragment.rectangle, fragment.pitch);
      // Copied out before the task is deleted, so the fragment does not depend on the task's
      // buffer. A task without a result leaves the bytes empty.
      if (buffer) fragment.bytes.assign(buffer->BufferGet(), buffer->BufferGet() + buffer->SizeGet());
      fragments.push_back(std::move(fragment));
      delete task;
    }
    scheduler.Uninitialize();
    // Tasks may finish in any order, while the tests compare by index and need a fixed one.
    std::sort(fragments.begin(), fragments.end(),
              [](const Fragment& a, const Fragment& b) { return a.rectangle < b.rectangle; });
    return fragments;
  }

  // A target on the pipeline's context, holding the current frame.
  std::unique_ptr<L6FrameTarget> Acquired(const SEDisplayMonitorSectionSettings& section) {
    auto target = std::make_unique<L6FrameTarget>(section);
    // EXPECT is used because ASSERT works only in functions returning void. Create has to come
    // before Acquire, which fails on a target without a buffer.
    EXPECT_TRUE(target->Create(m_Holder.m_pContextImagingLibrary));
    EXPECT_TRUE(target->Acquire(m_View));
    return target;
  }

  const uint8_t* TargetPixel(const L6FrameTarget& target, const _RECT& r) const {
    // Rows are m_Pitch bytes apart and a pixel takes 4 bytes: with a pitch of 7680, top 270 and
    // left 0 give offset 2073600.
    return target.DataCpuGet() + static_cast<size_t>(r.top) * target.m_Pitch + r.left * 4;
  }

  platform::PixelBuffer* m_Captured = nullptr;
  L6FrameSource m_Intermediate;
  L6FrameSource m_View;
  SELibImgBufferDxGpu m_Holder;  // owns the context the targets share
  L6Codec m_Codec;
  bool m_Started = false;
};

TEST_F(CodecFragments, FullFrameJpegInFourStripsDecodesToTheSource) {
  auto targetHolder = Acquired(Section(1920, 1080, 4, 4));
  L6FrameTarget& target = *targetHolder;
  target.m_RectangleUpdate = {0, 0, 1920, 1080};
  const auto fragments = Run(
      target, [&](SETaskSchedulerCodec& scheduler) { return m_Codec.StartEncodeJpegCpu(scheduler, target, false); });
  EXPECT_TRUE(m_Started);
  ASSERT_EQ(fragments.size(), 4u);
  // 1080 rows split by 4 give 270 each, and no strip overlaps the next.
  const _RECT expected[] = {{0, 0, 1920, 270}, {0, 270, 1920, 540}, {0, 540, 1920, 810}, {0, 810, 1920, 1080}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fragments[i].rectangle, expected[i]);
    EXPECT_EQ(fragments[i].pitch, 1920 * 4);
    const JpegComparison result = JpegCompareWithSource(fragments[i].bytes.data(), fragments[i].bytes.size(),
                                                        TargetPixel(target, expected[i]), target.m_Pitch);
    EXPECT_TRUE(result.decoded);
    EXPECT_EQ(result.width, 1920);
    EXPECT_EQ(result.height, 270);
    EXPECT_EQ(result.subsampling, 2);
    EXPECT_GE(result.psnr, 28) << i;
  }
}

TEST_F(CodecFragments, ShortUpdateRectangleGivesOverlappingMinimumFragments) {
  auto targetHolder = Acquired(Section(1920, 1080, 4, 4));
  L6FrameTarget& target = *targetHolder;
  target.m_RectangleUpdate = {0, 0, 1920, 102};
  const auto fragments = Run(
      target, [&](SETaskSchedulerCodec& scheduler) { return m_Codec.StartEncodeJpegCpu(scheduler, target, false); });
  ASSERT_EQ(fragments.size(), 4u);
  // A quarter of 102 rows is about 25, below the 64-row minimum. The starts keep roughly that
  // spacing, at 0, 25, 50 and 74, but each fragment is 64 rows tall, so neighbours overlap and the
  // last one reaches 74 + 64 = 138, past the update rectangle.
  const _RECT expected[] = {{0, 0, 1920, 64}, {0, 25, 1920, 89}, {0, 50, 1920, 114}, {0, 74, 1920, 138}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fragments[i].rectangle, expected[i]);
    const JpegComparison result = JpegCompareWithSource(fragments[i].bytes.data(), fragments[i].bytes.size(),
                                                        TargetPixel(target, expected[i]), target.m_Pitch);
    EXPECT_EQ(result.height, 64);
    EXPECT_GE(result.psnr, 28);
  }
}

TEST_F(CodecFragments, HighQualityPassEncodesWholeFrameAtFullQuality) {
  // The section asks for quality 40, yet the high-quality pass must reach a ratio of 42.
  // Subsampling 2 becomes 0 for that pass, while 3 stays 3, and the ratio is checked only for the
  // first pair.
  for (auto [subsampling, expected] : {std::pair{2, 0}, {3, 3}}) {
    auto targetHolder = Acquired(Section(1280, 720, 4, 4, 40, subsampling));
    L6FrameTarget& target = *targetHolder;
    target.m_RectangleUpdate = {100, 100, 164, 164};  // ignored by a high-quality pass
    const auto fragments = Run(
        target, [&](SETaskSchedulerCodec& scheduler) { return m_Codec.StartEncodeJpegCpu(scheduler, target, true); });
    ASSERT_EQ(fragments.size(), 4u);
    int rows = 0;
    for (const Fragment& fragment : fragments) {
      EXPECT_EQ(fragment.rectangle.left, 0);
      EXPECT_EQ(fragment.rectangle.right, 1280);
      rows += fragment.rectangle.bottom - fragment.rectangle.top;
      const JpegComparison result = JpegCompareWithSource(fragment.bytes.data(), fragment.bytes.size(),
                                                          TargetPixel(target, fragment.rectangle), target.m_Pitch);
      EXPECT_EQ(result.subsampling, expected);
      if (expected == 0) {
        EXPECT_GE(result.psnr, 42);
      }
    }
    // Full-width strips whose heights add up to 720 show that the small update rectangle did not
    // limit the pass.
    EXPECT_EQ(rows, 720);
  }
}

TEST_F(CodecFragments, RawRowsAreCopiesOfTheTarget) {
  auto targetHolder = Acquired(Section(640, 480, 1, 4));
  L6FrameTarget& target = *targetHolder;
  const auto fragments =
      Run(target, [&](SETaskSchedulerCodec& scheduler) { return m_Codec.StartEncodeRgb(scheduler, target); });
  ASSERT_EQ(fragments.size(), 4u);
  for (const Fragment& fragment : fragments) {
    EXPECT_EQ(fragment.pitch, static_cast<int32_t>(target.m_Pitch));
    const size_t rows = fragment.rectangle.bottom - fragment.rectangle.top;
    // Raw fragments keep the target's pitch, so each holds rows times pitch bytes and can be
    // compared with the target in a single memcmp.
    ASSERT_EQ(fragment.bytes.size(), rows * target.m_Pitch);
    EXPECT_EQ(std::memcmp(fragment.bytes.data(), TargetPixel(target, fragment.rectangle), fragment.bytes.size()), 0);
  }
}

TEST_F(CodecFragments, SectionSmallerThanTheMonitorGetsItsTopLeft) {
  auto targetHolder = Acquired(Section(800, 600, 4, 2));
  L6FrameTarget& target = *targetHolder;
  const platform::PixelBuffer* source = m_Captured;
  // Target and source can have different row lengths, so each row is located with its own buffer's
  // pitch, and only the 800 shared pixels, 3200 bytes, are compared.
  for (int y : {0, 299, 599})
    EXPECT_EQ(std::memcmp(target.DataCpuGet() + y * target.m_Pitch, source->BaseAddress() + y * source->BytesPerRow(),
                          800 * 4),
              0);
  // The rectangle has 100 rows for two fragments, 50 each, which is below the minimum of 64.
  // Growing the second one downward from row 550 would end at 614, so it has to begin higher to
  // stay within 600.
  target.m_RectangleUpdate = {700, 500, 800, 600};
  const auto fragments = Run(
      target, [&](SETaskSchedulerCodec& scheduler) { return m_Codec.StartEncodeJpegCpu(scheduler, target, false); });
  ASSERT_FALSE(fragments.empty());
  for (const Fragment& fragment : fragments) {
    EXPECT_GE(fragment.rectangle.left, 0);
    EXPECT_LE(fragment.rectangle.right, 800);
    EXPECT_LE(fragment.rectangle.bottom, 600);
    EXPECT_GE(fragment.rectangle.bottom - fragment.rectangle.top, 64);
  }
}

TEST_F(CodecFragments, StartsWithoutInputOrFragments) {
  LogCapture log;
  SETaskSchedulerCodec scheduler(1);
  // Not created and without a frame, so the start methods must refuse it, each with its own name
  // in the log line.
  L6FrameTarget target(Section(640, 480, 4, 4));
  EXPECT_FALSE(m_Codec.StartEncodeJpegCpu(scheduler, target, false));
  EXPECT_FALSE(m_Codec.StartEncodeRgb(scheduler, target));
  EXPECT_FALSE(m_Codec.StartEncodeYuvCpu(scheduler, target, 1));
  EXPECT_FALSE(m_Codec.StartEncodeMftH264(scheduler, target, false, false));
  EXPECT_FALSE(m_Codec.StartEncodeYuvGpu(scheduler, target));
  for (const char* name :
       {"StartEncodeJpegCpu", "StartEncodeRgb", "StartEncodeYuvCpu", "StartEncodeMftH264", "StartEncodeYuvGpu"})
    EXPECT_TRUE(log.Contains(std::string("L6Codec::") + name + " failed! Invalid input buffer\n")) << name;

  auto noneHolder = Acquired(Section(640, 480, 4, 0));
  L6FrameTarget& none = *noneHolder;
  const auto fragments =
      Run(none, [&](SETaskSchedulerCodec& scheduler) { return m_Codec.StartEncodeJpegCpu(scheduler, none, false); });
  // Zero fragments is not an error: the start succeeds and no task comes back.
  EXPECT_TRUE(m_Started);
  EXPECT_TRUE(fragments.empty());
}

TEST_F(CodecFragments, TargetRefusesSmallSectionsAndMapsPerEncoding) {
  LogCapture log;
  // 62 is too small as a width and 40 as a height, so each side is held to the 64-pixel minimum on
  // its own.
  for (auto [width, height] : {std::pair{62, 480}, {640, 40}}) {
    L6FrameTarget small(Section(width, height, 4, 4));
    EXPECT_FALSE(small.Create(m_Holder.m_pContextImagingLibrary));
  }
  EXPECT_EQ(log.Lines("L6FrameTarget::Create failed! Section smaller than 64 pixels").size(), 2u);

  // Each buffer is a whole frame: only the one the encoding reads is made.
  L6FrameTarget h264(Section(640, 480, 5, 1));
  ASSERT_TRUE(h264.Create(m_Holder.m_pContextImagingLibrary));
  EXPECT_TRUE(h264.IsBufferGpu());
  EXPECT_EQ(h264.m_pBufferCpu, nullptr);
  ASSERT_TRUE(h264.Acquire(m_View));
  EXPECT_EQ(h264.DataGpuGet(), h264.m_pBufferGpu->m_pBufferGpu);
  EXPECT_EQ(h264.DataCpuGet(), nullptr);
  h264.Release();
  EXPECT_EQ(h264.m_pData, nullptr);

  L6FrameTarget jpeg(Section(640, 480, 4, 4));
  EXPECT_FALSE(jpeg.Acquire(m_View));  // not created
  EXPECT_TRUE(log.Contains("L6FrameTarget::Acquire failed! FrameSource.CopyTo\n"));
  ASSERT_TRUE(jpeg.Create(m_Holder.m_pContextImagingLibrary));
  EXPECT_EQ(jpeg.m_pBufferGpu, nullptr);
  ASSERT_TRUE(jpeg.Acquire(m_View));
  EXPECT_EQ(jpeg.m_Pitch, 640u * 4);
  EXPECT_FALSE(jpeg.Acquire(m_View));  // still mapped from the first
  EXPECT_TRUE(log.Contains("L6FrameTarget::Acquire failed! m_pBufferCpu->CopyFrom\n"));
  // Release ends the mapping, which is what lets the next Acquire succeed.
  jpeg.Release();
  ASSERT_TRUE(jpeg.Acquire(m_View));
  jpeg.Release();
}

}  // namespace
