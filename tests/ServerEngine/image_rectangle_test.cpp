/*
 * Fixes the exact edge arithmetic for screen rectangles: cutting into horizontal strips, growing
 * to a minimum size and alignment, merging, clamping and validating. Tables pair inputs with
 * expected edges, and other tests look for the trace lines. Strips are cut first and adjusted
 * afterwards, so short strips grow into fragments that overlap.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "LogCapture.h"
#include "PLTrace.h"
#include "SLIUtilRectangle.h"

// gtest uses this operator to print readable edges when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const _RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

class ImageRectangle : public ::testing::Test {
 protected:
  // All mask bits are set, so rectangle traces of any level reach LogCapture.
  void SetUp() override { SLIUtilDebugLevelSet(0xFFFFFFFF, nullptr); }
  void TearDown() override { SLIUtilDebugLevelSet(0, nullptr); }
};

struct AdjustCase {
  _RECT in;
  int32_t resX, resY;
  _RECT out;
};

TEST_F(ImageRectangle, AdjustGivesMinimumSizeAndAlignment) {
  // Short sides grow to 64 by moving right and bottom: top 10 gives bottom 74. The right edge then
  // goes up to a multiple of 16, and one already on a multiple moves a full step, so 100 gives 112
  // and 64 gives 80, unless the frame edge stops it.
  const AdjustCase cases[] = {
      {{10, 10, 20, 20}, 1920, 1080, {0, 10, 80, 74}},
      {{16, 0, 32, 64}, 1920, 1080, {14, 0, 96, 64}},
      {{15, 0, 100, 100}, 1920, 1080, {14, 0, 112, 100}},
      {{31, 0, 100, 100}, 1920, 1080, {30, 0, 112, 100}},
      {{1900, 1000, 1910, 1010}, 1920, 1080, {1838, 1000, 1920, 1064}},
      {{0, 0, 0, 0}, 1920, 1080, {0, 0, 80, 64}},
      {{0, 0, 1920, 1080}, 1920, 1080, {0, 0, 1920, 1080}},
      // Right edge reaching the odd width goes one past it; beyond it only even.
      {{0, 0, 99, 64}, 101, 64, {0, 0, 102, 64}},
      {{0, 0, 1923, 64}, 1920, 64, {0, 0, 1924, 64}},
      // A frame narrower than 64 pixels pushes the left edge negative.
      {{0, 0, 10, 10}, 40, 40, {-54, -54, 16, 10}},
      // Left edge already 15 mod 16 only loses its odd bit.
      {{47, 0, 200, 100}, 1920, 1080, {46, 0, 208, 100}},
  };
  for (const auto& c : cases) {
    // The adjustment works in place, so a copy keeps the input for the failure message.
    _RECT r = c.in;
    tsviewLibImgUtilRectangleAdjust(r, c.resX, c.resY);
    EXPECT_EQ(r, c.out) << "input " << c.in << " on " << c.resX << "x" << c.resY;
  }
}

// The adjusted rectangle is what the adjustment makes of the strip, not of the input.
struct SliceCase {
  _RECT in;
  uint32_t count, index;
  _RECT strip;
  _RECT adjusted;
};

TEST_F(ImageRectangle, SliceGetCutsStripsAndAdjustMakesFragments) {
  // For a height of 102 in four slices the step is 102 / 4 = 25 rows. The last strip would be 75
  // to 102, an odd 27 rows, so its top moves up to 74 and overlaps its neighbour by one row.
  // Adjusting then stretches it to 64 rows, ending at 138.
  const SliceCase cases[] = {
      {{0, 0, 1920, 1080}, 4, 0, {0, 0, 1920, 270}, {0, 0, 1920, 270}},
      {{0, 0, 1920, 1080}, 4, 1, {0, 270, 1920, 540}, {0, 270, 1920, 540}},
      {{0, 0, 1920, 1080}, 4, 2, {0, 540, 1920, 810}, {0, 540, 1920, 810}},
      {{0, 0, 1920, 1080}, 4, 3, {0, 810, 1920, 1080}, {0, 810, 1920, 1080}},
      {{0, 0, 1920, 102}, 4, 0, {0, 0, 1920, 25}, {0, 0, 1920, 64}},
      {{0, 0, 1920, 102}, 4, 1, {0, 25, 1920, 50}, {0, 25, 1920, 89}},
      {{0, 0, 1920, 102}, 4, 2, {0, 50, 1920, 75}, {0, 50, 1920, 114}},
      {{0, 0, 1920, 102}, 4, 3, {0, 74, 1920, 102}, {0, 74, 1920, 138}},
      // One slice of an odd height: the top moves up one row.
      {{0, 11, 1920, 100}, 1, 0, {0, 10, 1920, 100}, {0, 10, 1920, 100}},
      // The odd-height rule at the top edge is clamped back to 0.
      {{0, 0, 1920, 99}, 1, 0, {0, 0, 1920, 99}, {0, 0, 1920, 99}},
      // Outside the frame: clamped.
      {{-5, 0, 2000, 200}, 2, 0, {0, 0, 1920, 100}, {0, 0, 1920, 100}},
  };
  for (const auto& c : cases) {
    const _RECT strip = tsviewLibImgUtilRectangleSliceGet(c.in, c.count, c.index, 1920, 1080);
    EXPECT_EQ(strip, c.strip) << c.in << " " << c.index << "/" << c.count;
    _RECT adjusted = strip;
    tsviewLibImgUtilRectangleAdjust(adjusted, 1920, 1080);
    EXPECT_EQ(adjusted, c.adjusted) << c.in << " " << c.index << "/" << c.count;
  }
}

TEST_F(ImageRectangle, SliceIndexAtCountTracesAndStillGivesLastStrip) {
  LogCapture log;
  // Valid indexes for four slices are 0 to 3. The top edge is left unchecked, so callers can rely
  // just on the other three.
  const _RECT strip = tsviewLibImgUtilRectangleSliceGet({0, 0, 1920, 1080}, 4, 4, 1920, 1080);
  EXPECT_EQ(strip.bottom, 1080);
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.right, 1920);
  EXPECT_TRUE(
      log.Contains("tsviewLibImgUtilRectangleSliceGet failed! SliceCount:4 SliceIndex:4 Rect:0 0 1920 1080 \n"));
}

TEST_F(ImageRectangle, SliceOfEmptyRectangleTracesAndClampTracesName) {
  LogCapture log;
  tsviewLibImgUtilRectangleSliceGet({0, 5, 0, 5}, 1, 0, 1920, 1080);
  // The clamp trace gives the frame limit first and the offending edge second, hence 1920 before
  // 2000.
  tsviewLibImgUtilRectangleSliceGet({0, 0, 2000, 64}, 1, 0, 1920, 1080);
  EXPECT_TRUE(log.Contains("SliceCount:1 SliceIndex:0 Rect:0 5 0 5"));
  EXPECT_TRUE(
      log.Contains("tsviewLibImgUtilRectangleSliceGet failed! ResolutionX < RectangleSlicedReturn.right 1920 2000\n"));
}

TEST_F(ImageRectangle, ValidateRefusesOnlyAllZero) {
  LogCapture log;
  // An empty rectangle away from the origin passes, and so does one with its edges reversed.
  // Success therefore does not promise a positive area.
  EXPECT_TRUE(tsviewLibImgUtilRectangleValidate({5, 5, 5, 5}));
  EXPECT_TRUE(tsviewLibImgUtilRectangleValidate({10, 0, 5, 0}));
  EXPECT_FALSE(log.Contains("tsviewLibImgUtilRectangleValidate failed!"));
  EXPECT_FALSE(tsviewLibImgUtilRectangleValidate({0, 0, 0, 0}));
  EXPECT_TRUE(log.Contains("tsviewLibImgUtilRectangleValidate failed!\n"));
}

TEST_F(ImageRectangle, UnionMovesEdgesOnlyOutwardWithinResolution) {
  struct {
    _RECT r, other, out;
  } cases[] = {
      {{100, 100, 101, 101}, {300, 50, 310, 60}, {100, 50, 310, 101}},
      {{100, 100, 200, 200}, {150, 150, 160, 160}, {100, 100, 200, 200}},
      {{100, 100, 200, 200}, {-10, -20, 3000, 2000}, {0, 0, 1920, 1080}},
  };
  for (auto& c : cases) {
    // The first rectangle receives the result, which is why the table is not const.
    tsviewLibImgUtilRectangleUnion(c.r, c.other, 1920, 1080);
    EXPECT_EQ(c.r, c.out);
  }
}

TEST_F(ImageRectangle, ClampKeepsRectangleInsideFrame) {
  _RECT r{-24, -8, 70, 99};
  tsviewLibImgUtilRectangleClamp(r, 64, 64);
  EXPECT_EQ(r, (_RECT{0, 0, 64, 64}));
  _RECT outside{2000, 10, 2100, 20};
  tsviewLibImgUtilRectangleClamp(outside, 1920, 1080);
  // Edges may equal the resolution, so a rectangle beyond the frame collapses to zero width at
  // 1920 instead of becoming all zero.
  EXPECT_EQ(outside, (_RECT{1920, 10, 1920, 20}));
}

}  // namespace
