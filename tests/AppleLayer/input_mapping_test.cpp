/*
 * Checks how ALInputUtil maps viewer coordinates to desktop pixels and how it validates the
 * geometry behind that. Map sends a point through the fixture's geometry, which the tests change
 * between calls, and the rotation decides which client axis feeds which desktop axis. The log is
 * read as well as the result, because a clamped point or an unknown rotation still yields
 * coordinates.
 */
#include <gtest/gtest.h>

#include "ALInputTestFixture.h"
#include "ALInputUtil.h"

namespace {

class MappingTest : public ALInputTestFixture {
 protected:
  // The source is 2000 x 1000 and the client 1000 x 500, so one client unit is two desktop pixels:
  // x 500 gives 100 + 1000 = 1100.
  ALInputGeometry m_Geometry{{100, 50, 2100, 1050}, {0, 0, 1000, 500}, {0, 0, 3000, 1080}, 0, 1920, 1080, 1000, 500};

  std::pair<int32_t, int32_t> Map(int32_t x, int32_t y) {
    // No case expects -1, so an output left unwritten fails the comparison.
    int32_t X = -1, Y = -1;
    ALInputUtil::MouseCoordinatesMapToDesktop(x, y, m_Geometry, X, Y);
    return {X, Y};
  }
};

struct RotationCase {
  int32_t rotation;
  int32_t x, y;
  int32_t X, Y;
};

// At 90 and 270 the client's y drives desktop X. At 90, y 250 is 500 pixels counted back from the
// far edge, X = 100 + 1000 - 500 = 600, and x 500 gives Y = 50 + 1000 = 1050. Rotation 45 yields
// the source's top left corner.
TEST_F(MappingTest, EveryRotationMapsIntoTheSourceArea) {
  const RotationCase cases[] = {
      {0, 500, 250, 1100, 550},
      {90, 500, 250, 600, 1050},
      {180, 500, 250, 1100, 550},
      {270, 500, 250, 600, 1050},
      {0, 0, 0, 100, 50},
      {0, 999, 499, 2098, 1048},
      // The far edge is outside the target: pulled one pixel in, so the point
      // stays on this monitor.
      {0, 1000, 500, 2098, 1048},
      {0, 1200, 100, 2098, 250},
      {0, -5, -7, 102, 52},
      // Reversed axes count from the far edge and never reach it.
      {180, 0, 0, 2099, 1049},
      {90, 0, 0, 1099, 50},
      {270, 999, 0, 100, 52},
      {45, 500, 250, 100, 50},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " (" << c.x << "," << c.y << ")");
    m_Geometry.rotation = c.rotation;
    EXPECT_EQ(Map(c.x, c.y), std::make_pair(c.X, c.Y));
  }
}

TEST_F(MappingTest, ClampsAndUnknownRotationWriteTheirLines) {
  Map(1200, 100);
  EXPECT_TRUE(
      m_Log.Contains("ALInputUtil::MouseCoordinatesMapToDesktop failed! PrivateInputXIsOnValidArea From:1200 To:999"));
  Map(10, -3);
  EXPECT_TRUE(
      m_Log.Contains("ALInputUtil::MouseCoordinatesMapToDesktop failed! PrivateInputYIsOnValidArea From:-3 To:1"));
  m_Geometry.rotation = 45;
  Map(1, 1);
  EXPECT_TRUE(m_Log.Contains("ALInputUtil::MouseCoordinatesMapToDesktop failed! rotation:45"));
}

TEST_F(MappingTest, LargeViewerValuesDoNotOverflow) {
  // 60000 x 3000000 overflows 32 bits.
  m_Geometry.target = {0, 0, 3000000, 2000000};
  m_Geometry.clientWidth = 65535;
  m_Geometry.clientHeight = 65535;
  // 60000 / 65535 of the 2000 pixel source width is 1831.08, and 30000 / 65535 of its height is
  // 457.8; both fractions are cut off.
  EXPECT_EQ(Map(60000, 30000), std::make_pair(100 + 1831, 50 + 457));
}

struct ValidateCase {
  ALInputGeometry geometry;
  bool valid;
  const char* line;
};

// The second and third cases break several rules at once, so their expected line shows which check
// comes first: client size before source, source before target.
TEST_F(MappingTest, ValidationChecksInOrder) {
  const ValidateCase cases[] = {
      {{{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}, 0, 0, 1080, 10, 10},
       false,
       "ALInputUtil::CoordinatesValidate failed! DisplayResolution 0;1080"},
      {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 10, 10}, 0, 10, 10, 10, -1},
       false,
       "ALInputUtil::CoordinatesValidate failed! Client 10;-1"},
      {{{0, 0, 0, 10}, {0, 0, 0, 0}, {0, 0, 10, 10}, 0, 10, 10, 10, 10},
       false,
       "ALInputUtil::CoordinatesValidate failed! Invalid Source"},
      {{{0, 0, 10, 10}, {0, 5, 10, 5}, {0, 0, 10, 10}, 0, 10, 10, 10, 10},
       false,
       "ALInputUtil::CoordinatesValidate failed! Invalid Target"},
      {{{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}, 0, 1920, 1080, 10, 10},
       true,
       "ALInputUtil::CoordinatesValidate DesktopRectangleAllInclusive adjusted to 1920;1080"},
      {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, 0, 13, 14, 15, 16},
       true,
       "DISPLAY 13 x 14  DESKTOP 9;10;11;12 | Source:1;2;3;4 | Target:5;6;7;8  CLIENT 15 x 16"},
  };
  // Taken by value because validation may rewrite the desktop rectangle, and the table is const.
  for (ValidateCase c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    EXPECT_EQ(ALInputUtil::CoordinatesValidate(c.geometry), c.valid);
    EXPECT_TRUE(log.Contains(c.line));
  }
  ALInputGeometry empty{{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}, 0, 1920, 1080, 10, 10};
  ASSERT_TRUE(ALInputUtil::CoordinatesValidate(empty));
  EXPECT_EQ(empty.desktop, (_RECT{0, 0, 1920, 1080}));
}

}  // namespace
