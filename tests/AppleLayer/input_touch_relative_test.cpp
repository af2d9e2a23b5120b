/*
 * Checks touchpad style input, where a finger moves the cursor by its change in position instead
 * of placing it. Write compares each report with a stored reference point, and clicks and drags
 * happen at the cursor and not at the finger. Holds run on the fixture's virtual clock, while
 * double clicks are judged by the times given in the reports. The state is kept between calls and
 * is reset by unplugging the mouse device type. The last test also drives
 * ALAppleInputTouchAbsolute, since both share the left button.
 */
#include <gtest/gtest.h>

#include "ALAppleInputRelease.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALAppleInputTouchRelative.h"
#include "ALInputTestFixture.h"
#include "ItvkitDevice.h"
#include "PlatformDisplayList.h"

using platform::InputEventType;
namespace InputField = platform::InputField;

namespace {

using T = InputEventType;
constexpr uint16_t kPress = 0x0002;
constexpr uint16_t kRelease = 0x0004;
constexpr uint16_t kMove = 0;

class TouchRelativeTest : public ALInputTestFixture {
 protected:
  // Most expected positions below are this cursor position plus the deltas of the moves.
  void SetUp() override {
    ALInputTestFixture::SetUp();
    m_Recorder.CursorSet({1000, 500});
  }
  // The viewer reports in desktop units of the 3200 x 1080 union of the displays.
  static bool Write(int32_t x, int32_t y, uint16_t flags, uint32_t time) {
    return ALAppleInputTouchRelative::Write(x, y, flags, time);
  }
  // Both reports use the same point, so the movement tolerance plays no part.
  void Tap(uint32_t downTime, uint32_t upTime) {
    Write(100, 100, kPress, downTime);
    Write(100, 100, kRelease, upTime);
  }
};

// The interval runs from the first release to the second: 5000 - 4700 = 300 still counts, 5000 -
// 4699 = 301 does not. The click is posted on the second release as a down and up pair, both with
// click state 2, at the cursor rather than at the finger's (100, 100).
TEST_F(TouchRelativeTest, SecondTapWithinThreeHundredMsIsADoubleClick) {
  struct Case {
    uint32_t firstUp, secondUp;
    bool doubleClick;
  };
  const Case cases[] = {{4700, 5000, true}, {4699, 5000, false}, {4900, 5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstUp);
    // Forgets the taps of the previous case. The report times start over with each case, and a
    // leftover release could otherwise pair with the new first tap.
    ALAppleInputDeviceUnplugRelease(DEVICETYPE_MOUSE);
    m_Recorder.Clear();
    Tap(c.firstUp - 50, c.firstUp);
    EXPECT_TRUE(Posted().empty());  // a single tap posts nothing
    Tap(c.secondUp - 50, c.secondUp);
    if (!c.doubleClick) {
      EXPECT_TRUE(Posted().empty());
      continue;
    }
    const auto posted = Posted();
    ASSERT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseUp}));
    for (const auto& p : posted) {
      EXPECT_EQ(p.event.Integer(InputField::MouseClickState), 2);
      EXPECT_EQ(p.event.location, (platform::InputPoint{1000, 500}));
    }
  }
  EXPECT_TRUE(m_Log.Contains("IsDoubleClick=TRUE"));
  EXPECT_TRUE(m_Log.Contains("IsDoubleClick=FALSE"));
}

TEST_F(TouchRelativeTest, MovesMoveTheCursorByTheirDelta) {
  Write(1600, 540, kPress, 1000);
  Write(1600, 540, kMove, 1010);        // within the tolerance: nothing
  Write(1610, 545, kMove, 1020);        // past it, but a jump from the fresh reference: reference only
  Write(1630, 550, kMove, 1030);        // the first movement leaves the pending touch, nothing posted
  Write(1650, 560, kMove, 1040);        // moves the cursor by (20, 10)
  Write(1650, 560, kMove, 1050);        // no change: nothing
  Write(1650 + 700, 560, kMove, 1060);  // a jump of more than 0.15: new reference only
  Write(1655 + 700, 560, kMove, 1070);  // moves by (5, 0)
  Write(1655 + 700, 560, kRelease, 1080);
  ASSERT_EQ(PostedTypes(), (std::vector{T::MouseMoved, T::MouseMoved}));
  const auto posted = Posted();
  EXPECT_EQ(posted[0].event.Integer(InputField::MouseDeltaX), 20);
  EXPECT_EQ(posted[0].event.Integer(InputField::MouseDeltaY), 10);
  EXPECT_EQ(posted[0].event.location, (platform::InputPoint{1020, 510}));
  EXPECT_EQ(posted[1].event.Integer(InputField::MouseDeltaX), 5);
  EXPECT_EQ(posted[1].event.Integer(InputField::MouseDeltaY), 0);
  EXPECT_EQ(posted[1].event.location, (platform::InputPoint{1025, 510}));
  // The cursor is warped once for each posted move, and the reports that were swallowed must not
  // warp it either.
  EXPECT_EQ(m_Recorder.Warps().size(), 2u);
  EXPECT_EQ(ALAppleInputTouchRelative::StateGet(), 0u);
}

// The report before the press matters: with the reference already at 1600, the first movement
// after the hold is not swallowed as a jump. The move to 1610 only starts the drag. The move to
// 1620 shifts the cursor by 10 and presses the button there, at 1010, and the move to 1630 drags
// to 1020.
TEST_F(TouchRelativeTest, HoldThenMoveDragsFromTheCursor) {
  Write(1600, 540, kMove, 900);  // sets the movement reference
  Write(1600, 540, kPress, 1000);
  // Report times do not move the clock, so the hold has to be brought about here.
  m_Clock.Advance(800);
  EXPECT_EQ(ALAppleInputTouchRelative::StateGet(), 2u);
  Write(1610, 540, kMove, 1810);  // starts the drag, nothing posted
  Write(1620, 540, kMove, 1820);
  Write(1630, 540, kMove, 1830);
  Write(1630, 540, kRelease, 1840);
  ASSERT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseDragged, T::LeftMouseUp}));
  const auto posted = Posted();
  EXPECT_EQ(posted[0].event.location, (platform::InputPoint{1010, 500}));
  EXPECT_EQ(posted[1].event.location, (platform::InputPoint{1020, 500}));
  EXPECT_EQ(posted[2].event.location, (platform::InputPoint{1020, 500}));
}

// The hold ends without movement, so the lift becomes a right click, placed at the cursor and not
// at the finger's (100, 100).
TEST_F(TouchRelativeTest, HoldAndReleaseIsARightClickAtTheCursor) {
  Write(100, 100, kPress, 1000);
  m_Clock.Advance(800);
  Write(100, 100, kRelease, 1800);
  EXPECT_EQ(PostedTypes(), (std::vector{T::RightMouseDown, T::RightMouseUp}));
  EXPECT_EQ(Posted()[0].event.location, (platform::InputPoint{1000, 500}));
}

// Without displays there are no bounds to relate the report to, so it is refused and the reason is
// logged.
TEST_F(TouchRelativeTest, NoDisplaysRefusesTheReport) {
  platform::ActiveDisplaysProviderSet([] { return std::vector<platform::DisplayInfo>{}; });
  EXPECT_FALSE(Write(1, 1, kPress, 1));
  EXPECT_TRUE(m_Log.Contains("ALAppleInputTouchRelative::Write TargetDisplayBoundsGet_ failed!"));
}

// The moves up to 1620 have put the left button down. Unplugging must release it and return the
// state to idle, or the button would stay pressed with no device left to lift it.
TEST_F(TouchRelativeTest, UnplugEndsADrag) {
  Write(1600, 540, kMove, 900);
  Write(1600, 540, kPress, 1000);
  m_Clock.Advance(800);
  Write(1610, 540, kMove, 1810);
  Write(1620, 540, kMove, 1820);
  m_Recorder.Clear();
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_MOUSE);
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseUp}));
  EXPECT_EQ(ALAppleInputTouchRelative::StateGet(), 0u);
}

// Both front-ends drive the one left button: a touchscreen tap while a touchpad
// drag holds it releases it first, and the drag presses again when it goes on.
TEST_F(TouchRelativeTest, TouchscreenTapDuringADragNeverPressesTheButtonTwice) {
  Write(1600, 540, kMove, 900);
  Write(1600, 540, kPress, 1000);
  m_Clock.Advance(800);
  Write(1610, 540, kMove, 1810);
  Write(1620, 540, kMove, 1820);  // drag: left button down
  const ALInputGeometry geometry{{1920, 0, 3200, 800}, {0, 0, 1280, 800}, {0, 0, 3200, 1080}, 0, 0, 0, 1280, 800};
  // The contact at (100, 100) lands on (1920 + 100, 100), away from the cursor that the touchpad
  // is dragging.
  const HidTouchContact down{0, 100, 100, 1, 1, 1}, lift{0, 100, 100, 0, 0, 1};
  ALAppleInputTouchAbsolute::TouchInputWrite(1, &down, 1830, geometry, 1280, 800);
  ALAppleInputTouchAbsolute::TouchInputWrite(1, &lift, 1840, geometry, 1280, 800);
  Write(1630, 540, kMove, 1850);
  Write(1630, 540, kRelease, 1860);
  // In pairs: the drag's press and its forced release, the tap's own click, then the press when
  // the drag goes on at 1630 and its final release. Down and up always alternate.
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseUp, T::LeftMouseDown, T::LeftMouseUp,
                                        T::LeftMouseDown, T::LeftMouseUp}));
  EXPECT_EQ(Posted()[1].event.location, (platform::InputPoint{2020, 100}));  // released where the tap is
}

}  // namespace
