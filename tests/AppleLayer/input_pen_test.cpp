/*
 * Checks how pen reports become tablet proximity events and mouse events that carry tablet fields.
 * ALAppleInputPen keeps the previous contact and range state, so one report may post two events,
 * one or none, depending on what came before. Values are checked for being finite first, then
 * clamped and scaled, and the position is mapped through the geometry like that of the other input
 * devices. Release ends whatever is still active and returns the pen to out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ALAppleInputPen.h"
#include "ALInputTestFixture.h"

using platform::InputEventType;
namespace InputField = platform::InputField;

namespace {

class PenTest : public ALInputTestFixture {
 protected:
  // Client 1000 x 500 onto a 2000 x 1000 area at (1920, 0).
  ALInputGeometry m_Geometry{{1920, 0, 3920, 1000}, {0, 0, 1000, 500}, {0, 0, 3920, 1080}, 0, 0, 0, 1000, 500};

  // The defaults describe an upright pen tip at half pressure, so a test names only what it is
  // about. Note that Write takes barrel and eraser before inRange, unlike this helper.
  bool Pen(bool inContact, bool inRange, float x, float y, float pressure = 0.5f, float tilt1 = 0, float tilt2 = 0,
           bool eraser = false, bool barrel = false) {
    return ALAppleInputPen::Write(inContact, barrel, eraser, inRange, 2000, 1000, x, y, pressure, tilt1, tilt2,
                                  m_Geometry);
  }
};

struct PenStep {
  bool inContact;
  bool inRange;
  std::vector<InputEventType> posted;
  int64_t proximityEnter;  // -1: no proximity event
};

// The steps form one continuous stroke and each relies on the state left by the one before, so
// they cannot be reordered. Touching down announces proximity again even though the pen was
// already in range, while lifting posts only the button release and keeps the pen in range.
TEST_F(PenTest, StrokeSequencePostsProximityPointsAndLift) {
  const PenStep steps[] = {
      {false, true, {InputEventType::TabletProximity, InputEventType::MouseMoved}, 1},    // hover in range
      {false, true, {InputEventType::MouseMoved}, -1},                                    // hover
      {true, true, {InputEventType::TabletProximity, InputEventType::LeftMouseDown}, 1},  // touch down
      {true, true, {InputEventType::LeftMouseDragged}, -1},                               // stroke
      {false, true, {InputEventType::LeftMouseUp}, -1},                                   // lift
      {false, false, {InputEventType::TabletProximity}, 0},                               // out of range
      {false, false, {}, -1},                                                             // still away
  };
  int i = 0;
  for (const PenStep& s : steps) {
    SCOPED_TRACE(i++);
    m_Recorder.Clear();
    // A report that needs no event is no failure either.
    EXPECT_TRUE(Pen(s.inContact, s.inRange, 100.7f, 50.2f));
    EXPECT_EQ(PostedTypes(), s.posted);
    const auto posted = Posted();
    if (s.proximityEnter >= 0) {
      ASSERT_FALSE(posted.empty());
      EXPECT_EQ(posted[0].event.Integer(InputField::ProximityEnter), s.proximityEnter);
    }
    // The fraction is dropped before scaling: 100.7 becomes 100 and maps to 1920 + 200 = 2120.
    // Scaling first would give 201.4 and end at 2121.
    for (const auto& p : posted) EXPECT_EQ(p.event.location, (platform::InputPoint{2120, 100}));
  }
}

// Tilt is given in degrees and posted as a share of 90: 45 becomes 0.5 and -9 becomes -0.1. The
// tablet point keeps the pen's own whole coordinates (100, 50), not the desktop position. The
// button value is 3 because the tip is in contact and the barrel button is pressed.
TEST_F(PenTest, PointEventsCarryTabletFields) {
  Pen(true, true, 100.7f, 50.2f, 0.25f, 45, -9, false, true);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  const auto& proximity = posted[0].event;
  EXPECT_EQ(proximity.Integer(InputField::ProximityVendorId), 0x1234);
  EXPECT_EQ(proximity.Integer(InputField::ProximityDeviceId), 1);
  EXPECT_EQ(proximity.Integer(InputField::ProximityVendorPointerType), 0x802);
  EXPECT_EQ(proximity.Integer(InputField::ProximityPointerType), 1);
  EXPECT_EQ(proximity.Integer(InputField::ProximityCapabilityMask), 0x5C7);
  const auto& point = posted[1].event;
  EXPECT_EQ(point.Integer(InputField::MouseSubtype), 1);
  EXPECT_DOUBLE_EQ(point.Double(InputField::TabletPressure), 0.25);
  EXPECT_DOUBLE_EQ(point.Double(InputField::MousePressure), 0.25);
  EXPECT_DOUBLE_EQ(point.Double(InputField::TabletTiltX), 0.5);
  EXPECT_DOUBLE_EQ(point.Double(InputField::TabletTiltY), -0.1);
  EXPECT_EQ(point.Integer(InputField::TabletPointX), 100);
  EXPECT_EQ(point.Integer(InputField::TabletPointY), 50);
  EXPECT_EQ(point.Integer(InputField::TabletButtons), 3);
  EXPECT_EQ(point.Integer(InputField::TabletDeviceId), 1);
}

// The eraser uses device id 2 instead of 1, and the point event has to repeat the id announced by
// its proximity event.
TEST_F(PenTest, EraserIdentifiesItself) {
  Pen(false, true, 10, 10, 0, 0, 0, true);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].event.Integer(InputField::ProximityDeviceId), 2);
  EXPECT_EQ(posted[0].event.Integer(InputField::ProximityVendorPointerType), 0xA02);
  EXPECT_EQ(posted[0].event.Integer(InputField::ProximityPointerType), 3);
  EXPECT_EQ(posted[1].event.Integer(InputField::TabletDeviceId), 2);
}

struct RangeCase {
  float pressure, tilt1, tilt2;
  double p, tx, ty;
};

// Pressure is held to 0 to 1 and tilt to -1 to 1 after the division by 90: -120 would be -1.33 and
// becomes -1, 180 would be 2 and becomes 1.
TEST_F(PenTest, PressureAndTiltAreClamped) {
  const RangeCase cases[] = {
      {1.5f, 45, -120, 1.0, 0.5, -1.0}, {-0.2f, 90, 180, 0.0, 1.0, 1.0}, {0.75f, -45, 0, 0.75, -0.5, 0.0}};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.pressure);
    m_Recorder.Clear();
    Pen(false, true, 10, 10, c.pressure, c.tilt1, c.tilt2);
    const auto posted = Posted();
    ASSERT_FALSE(posted.empty());
    // Only the first case enters proximity and so posts two events; the point event is the last
    // one either way.
    const auto& point = posted.back().event;
    EXPECT_DOUBLE_EQ(point.Double(InputField::TabletPressure), c.p);
    EXPECT_DOUBLE_EQ(point.Double(InputField::TabletTiltX), c.tx);
    EXPECT_DOUBLE_EQ(point.Double(InputField::TabletTiltY), c.ty);
  }
}

// NaN or infinity in any of position, pressure or tilt refuses the whole report, and so does a
// display width of 0. A refused report must not even post the proximity event, otherwise the pen
// would count as in range.
TEST_F(PenTest, BadReportsAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Pen(true, true, nan, 10));
  EXPECT_FALSE(Pen(true, true, 10, inf));
  EXPECT_FALSE(Pen(true, true, 10, 10, nan));
  EXPECT_FALSE(Pen(true, true, 10, 10, 0.5f, -inf));
  EXPECT_TRUE(m_Log.Contains("ALAppleInputPen::Write failed! Invalid value"));
  EXPECT_FALSE(ALAppleInputPen::Write(true, false, false, true, 0, 1000, 1, 1, 0, 0, 0, m_Geometry));
  EXPECT_TRUE(m_Log.Contains("ALInputUtil::CoordinatesValidate failed! DisplayResolution 0;1000"));
  EXPECT_TRUE(m_Log.Contains("ALAppleInputPen::Write failed! ALInputUtil::CoordinatesValidate"));
  EXPECT_TRUE(Posted().empty());
  // Huge finite values are clamped, not converted out of range.
  EXPECT_TRUE(Pen(false, true, 3.0e38f, -3.0e38f));
  // x is clamped to 999 and gives 1920 + 1998 = 3918, y is clamped to 1 and gives 2. Converting
  // such a float straight to an integer would be undefined behaviour.
  EXPECT_EQ(Posted().back().event.location, (platform::InputPoint{3918, 2}));
}

// Release has no position of its own, so the events use the last one reported. The button comes up
// before the pen leaves proximity, the same order as when a pen is lifted and taken away.
TEST_F(PenTest, UnplugLiftsAndLeavesProximity) {
  Pen(true, true, 100, 50);
  m_Recorder.Clear();
  ALAppleInputPen::Release();
  EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::LeftMouseUp, InputEventType::TabletProximity}));
  const auto posted = Posted();
  EXPECT_EQ(posted[1].event.Integer(InputField::ProximityEnter), 0);
  EXPECT_EQ(posted[1].event.location, (platform::InputPoint{2120, 100}));
  m_Recorder.Clear();
  ALAppleInputPen::Release();
  EXPECT_TRUE(Posted().empty());
  // The next stroke starts from out of range again.
  Pen(false, true, 100, 50);
  EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::TabletProximity, InputEventType::MouseMoved}));
}

}  // namespace
