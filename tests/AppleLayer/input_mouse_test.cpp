/*
 * Checks the two ways mouse reports become posted system events. Write takes relative movement and
 * adds it to the current cursor position, while WriteAsAbsoluteTouch maps a client position
 * through a geometry and also recognises repeated and long presses. Both remember what is held
 * between calls, so the events depend on the order of reports, and ButtonsRelease is what brings
 * that state back to nothing held. The recorder stands in for the event system: tests clear it,
 * send reports and compare what was posted.
 */
#include <gtest/gtest.h>

#include "ALAppleInputMouse.h"
#include "ALInputTestFixture.h"

using platform::InputEventType;
using platform::InputMouseButton;
using platform::InputTap;
namespace InputField = platform::InputField;

namespace {

class MouseTest : public ALInputTestFixture {
 protected:
  // The base SetUp has to run first; the fixed cursor then gives the relative reports a known
  // starting point.
  void SetUp() override {
    ALInputTestFixture::SetUp();
    m_Recorder.CursorSet({500, 400});
  }
};

struct WheelCase {
  int16_t wheel;
  int32_t pixels;
};

// A wheel value of 120 scrolls 35 pixels and multiples scale with it: -360 gives -105. Small
// values are raised to 5 pixels in their own direction, since 1 would otherwise scale to 0.29 and
// vanish. Zero stays zero but still posts an event. The movement in the same report counts too, so
// the scroll lands at (500 + 3, 400 - 2).
TEST_F(MouseTest, WheelValuesBecomePixelScrolls) {
  const WheelCase cases[] = {{120, 35}, {-120, -35}, {1, 5}, {-3, -5}, {0, 0}, {240, 70}, {-360, -105}};
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.wheel);
    m_Recorder.Clear();
    EXPECT_TRUE(ALAppleInputMouse::Write(3, -2, c.wheel, ALAppleInputMouse::kFlagWheel));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].tap, InputTap::Session);
    EXPECT_EQ(posted[0].event.type, InputEventType::ScrollWheel);
    EXPECT_EQ(posted[0].event.scrollUnit, platform::InputScrollUnit::Pixel);
    EXPECT_EQ(posted[0].event.wheelCount, 1u);
    EXPECT_EQ(posted[0].event.wheel1, c.pixels);
    EXPECT_EQ(posted[0].event.location, (platform::InputPoint{503, 398}));
  }
}

struct ReportCase {
  uint16_t flags;
  InputEventType type;
  InputMouseButton button;
};

// Each sequence starts with nothing held; the last report's event is checked.
struct SequenceCase {
  // Reports sent first, without checking their events, to set up which buttons are held.
  std::vector<uint16_t> before;
  ReportCase last;
};

// A button flag in the report picks the event. Without one, a move becomes a drag of a held
// button, and left wins over middle when both are held. Only kFlagMove can turn into a drag: flags
// 0 with the right button held is still a plain MouseMoved. If left and right go down in one
// report, a single event is posted, for the left button.
TEST_F(MouseTest, ButtonFlagsChooseTypeAndButton) {
  using M = ALAppleInputMouse;
  const SequenceCase cases[] = {
      {{}, {M::kFlagLeftDown, InputEventType::LeftMouseDown, InputMouseButton::Left}},
      {{}, {M::kFlagLeftUp, InputEventType::LeftMouseUp, InputMouseButton::Left}},
      {{}, {M::kFlagRightDown, InputEventType::RightMouseDown, InputMouseButton::Right}},
      {{}, {M::kFlagRightUp, InputEventType::RightMouseUp, InputMouseButton::Right}},
      {{}, {M::kFlagMiddleDown, InputEventType::OtherMouseDown, InputMouseButton::Center}},
      {{}, {M::kFlagMiddleUp, InputEventType::OtherMouseUp, InputMouseButton::Center}},
      {{}, {0, InputEventType::MouseMoved, InputMouseButton::Left}},
      {{}, {M::kFlagMove, InputEventType::MouseMoved, InputMouseButton::Left}},
      {{M::kFlagLeftDown}, {M::kFlagMove, InputEventType::LeftMouseDragged, InputMouseButton::Left}},
      {{M::kFlagLeftDown, M::kFlagLeftUp}, {M::kFlagMove, InputEventType::MouseMoved, InputMouseButton::Left}},
      {{M::kFlagRightDown}, {M::kFlagMove, InputEventType::RightMouseDragged, InputMouseButton::Right}},
      {{M::kFlagMiddleDown}, {M::kFlagMove, InputEventType::OtherMouseDragged, InputMouseButton::Center}},
      {{M::kFlagMiddleDown, M::kFlagLeftDown},
       {M::kFlagMove, InputEventType::LeftMouseDragged, InputMouseButton::Left}},
      {{M::kFlagRightDown}, {0, InputEventType::MouseMoved, InputMouseButton::Left}},
      {{}, {M::kFlagLeftDown | M::kFlagRightDown, InputEventType::LeftMouseDown, InputMouseButton::Left}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.last.flags << " after " << c.before.size());
    // Button state outlives a case, so a button held at the end of one would turn the next case's
    // move into a drag.
    ALAppleInputMouse::ButtonsRelease();
    for (uint16_t flags : c.before) ALAppleInputMouse::Write(0, 0, 0, flags);
    // The expected (504, 406) is this position plus the movement (4, 6), so it must not depend on
    // where the previous case left the cursor.
    m_Recorder.CursorSet({500, 400});
    m_Recorder.Clear();
    EXPECT_TRUE(ALAppleInputMouse::Write(4, 6, 0, c.last.flags));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].tap, InputTap::Session);
    EXPECT_EQ(posted[0].event.type, c.last.type);
    EXPECT_EQ(posted[0].event.button, c.last.button);
    EXPECT_EQ(posted[0].event.location, (platform::InputPoint{504, 406}));
    EXPECT_EQ(posted[0].event.Integer(InputField::MouseDeltaX), 4);
    EXPECT_EQ(posted[0].event.Integer(InputField::MouseDeltaY), 6);
  }
}

TEST_F(MouseTest, NoEventSystemFailsWithItsLine) {
  m_Recorder.AvailableSet(false);
  EXPECT_FALSE(ALAppleInputMouse::Write(1, 1, 0, ALAppleInputMouse::kFlagMove));
  EXPECT_TRUE(m_Log.Contains("ALAppleInputMouse::Write CGEventCreate failed!"));
  EXPECT_TRUE(Posted().empty());
}

// Each held button gets its own up event, left before right. The move afterwards must be a plain
// one, which shows that the held state was cleared as well, and a second release finds nothing to
// post.
TEST_F(MouseTest, HeldButtonsAreReleasedOnUnplug) {
  ALAppleInputMouse::Write(0, 0, 0, ALAppleInputMouse::kFlagLeftDown);
  ALAppleInputMouse::Write(0, 0, 0, ALAppleInputMouse::kFlagRightDown);
  m_Recorder.Clear();
  ALAppleInputMouse::ButtonsRelease();
  EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::LeftMouseUp, InputEventType::RightMouseUp}));
  m_Recorder.Clear();
  ALAppleInputMouse::Write(0, 0, 0, ALAppleInputMouse::kFlagMove);
  EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::MouseMoved}));
  m_Recorder.Clear();
  ALAppleInputMouse::ButtonsRelease();
  EXPECT_TRUE(Posted().empty());
}

class AbsoluteMouseTest : public ALInputTestFixture {
 protected:
  // Client 1000 x 500 onto a 2000 x 1000 monitor at (1920, 0): 2 desktop pixels per client unit.
  ALInputGeometry m_Geometry{{1920, 0, 3920, 1000}, {0, 0, 1000, 500}, {0, 0, 3920, 1080}, 0, 2000, 1000, 1000, 500};

  bool Touch(int32_t x, int32_t y, uint16_t flags, uint32_t time) {
    return ALAppleInputMouse::WriteAsAbsoluteTouch(x, y, flags, time, m_Geometry);
  }
};

// A press soon after another and close to it is moved onto the first position, so that both land
// on the same pixel. Both limits must hold: 50 ms still counts and 60 ms does not, 24 pixels still
// count and 26 do not. Distance is in desktop pixels: x 113 is 13 client units from 100, which
// makes 26.
TEST_F(AbsoluteMouseTest, QuickSecondPressSnapsToTheFirst) {
  struct Case {
    uint32_t secondTime;
    int32_t secondX;
    platform::InputPoint expected;
  };
  const Case cases[] = {
      {1040, 101, {2120, 200}},  // 2 pixels away within 50 ms: snapped
      {1050, 112, {2120, 200}},  // 24 pixels away, 50 ms: snapped
      {1040, 113, {2146, 200}},  // 26 pixels away: not snapped
      {1060, 101, {2122, 200}},  // 60 ms later: not snapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondTime);
    ALAppleInputMouse::ButtonsRelease();
    m_Recorder.Clear();
    EXPECT_TRUE(Touch(100, 100, ALAppleInputMouse::kFlagLeftDown, 1000));
    EXPECT_TRUE(Touch(c.secondX, 100, ALAppleInputMouse::kFlagLeftDown, c.secondTime));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].event.location, (platform::InputPoint{2120, 200}));
    EXPECT_EQ(posted[1].event.type, InputEventType::LeftMouseDown);
    EXPECT_EQ(posted[1].event.location, c.expected);
    // The press is only moved; the click count field is not set on it at all.
    EXPECT_FALSE(posted[1].event.IntegerHas(InputField::MouseClickState));
  }
}

// The hold lasted 2501 - 1000 = 1501 ms. The left button went down with the first report, so it
// has to come up before the right click, or both buttons would be down together.
TEST_F(AbsoluteMouseTest, LongPressReleasesTheLeftButtonThenRightClicks) {
  EXPECT_TRUE(Touch(100, 100, ALAppleInputMouse::kFlagLeftDown, 1000));
  EXPECT_TRUE(Touch(100, 100, ALAppleInputMouse::kFlagLeftUp, 2501));
  EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::LeftMouseDown, InputEventType::LeftMouseUp,
                                        InputEventType::RightMouseDown, InputEventType::RightMouseUp}));
  const auto posted = Posted();
  EXPECT_EQ(posted[2].event.location, (platform::InputPoint{2120, 200}));
  EXPECT_EQ(posted[2].event.Integer(InputField::MouseClickState), 1);
}

// A hold of exactly 1500 ms is still short, and one client unit of movement rules out the right
// click however long the hold was. The release at time 0 lies before the press: an unsigned 0 -
// 1000 wraps to 4294966296 and must not pass for a long hold.
TEST_F(AbsoluteMouseTest, ShortPressOrMovedReleaseIsALeftRelease) {
  struct Case {
    uint32_t releaseTime;
    int32_t releaseX;
  };
  for (const Case c : {Case{2500, 100}, Case{2600, 101}, Case{0, 100}}) {
    SCOPED_TRACE(c.releaseTime);
    m_Recorder.Clear();
    Touch(100, 100, ALAppleInputMouse::kFlagLeftDown, 1000);
    Touch(c.releaseX, 100, ALAppleInputMouse::kFlagLeftUp, c.releaseTime);
    EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::LeftMouseDown, InputEventType::LeftMouseUp}));
  }
}

// The geometry is passed by reference and the adjusted desktop stays in the caller's copy, here
// filled from the 2000 x 1000 display size. The second log line carries the prefix
// ALDeviceMouseDataSink rather than the name of the class called, so search the log for that text.
TEST_F(AbsoluteMouseTest, InvalidGeometryIsRefusedAndEmptyDesktopKeptAdjusted) {
  m_Geometry.clientWidth = 0;
  EXPECT_FALSE(Touch(1, 1, ALAppleInputMouse::kFlagLeftDown, 1));
  EXPECT_TRUE(m_Log.Contains("ALInputUtil::CoordinatesValidate failed! Client 0;500"));
  EXPECT_TRUE(m_Log.Contains("ALDeviceMouseDataSink::WriteAsAbsoluteTouch failed! ALInputUtil::CoordinatesValidate"));
  m_Geometry.clientWidth = 1000;
  m_Geometry.desktop = {0, 0, 0, 0};
  EXPECT_TRUE(Touch(1, 1, 0, 1));
  EXPECT_EQ(m_Geometry.desktop, (_RECT{0, 0, 2000, 1000}));
}

// A press made through the absolute path is covered by the same ButtonsRelease as the relative
// one.
TEST_F(AbsoluteMouseTest, UnplugReleasesAPressedPointer) {
  Touch(100, 100, ALAppleInputMouse::kFlagLeftDown, 1000);
  m_Recorder.Clear();
  ALAppleInputMouse::ButtonsRelease();
  EXPECT_EQ(PostedTypes(), (std::vector{InputEventType::LeftMouseUp}));
}

}  // namespace
