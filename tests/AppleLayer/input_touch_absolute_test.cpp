/*
 * Checks the touchscreen gestures: taps, scrolling, holds, drags, pinches and shortcuts made with
 * several fingers. Report feeds contact lists into ALAppleInputTouchAbsolute, whose state lives on
 * between reports, while the long press is driven by a timer on the fixture's virtual clock. A
 * gesture is decided only once enough is known, so many reports post nothing and the events appear
 * with a later movement or the lift. Unplugging the touch device resets the state, ends an open
 * gesture and stops the timer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ALAppleInputRelease.h"
#include "ALAppleInputTouchAbsolute.h"
#include "ALInputTestFixture.h"
#include "ItvkitDevice.h"

using platform::InputEventType;
namespace InputField = platform::InputField;

namespace {

using T = InputEventType;

// A contact that touches and one that has just lifted differ in two of the last three fields. A
// lift still needs a position, because a tap clicks there.
HidTouchContact Down(int16_t x, int16_t y) { return {0, x, y, 1, 1, 1}; }
HidTouchContact Lift(int16_t x, int16_t y) { return {0, x, y, 0, 0, 1}; }

class TouchAbsoluteTest : public ALInputTestFixture {
 protected:
  // The second display (1280 x 800 at (1920, 0)) one to one: contact (x, y) lands on (1920 + x, y).
  ALInputGeometry m_Geometry{{1920, 0, 3200, 800}, {0, 0, 1280, 800}, {0, 0, 3200, 1080}, 0, 0, 0, 1280, 800};
  uint32_t m_Time = 1000;

  bool Report(std::vector<HidTouchContact> contacts) {
    return ALAppleInputTouchAbsolute::TouchInputWrite(static_cast<uint8_t>(contacts.size()), contacts.data(), m_Time,
                                                      m_Geometry, 1280, 800);
  }
  // Moves both the report time and the virtual clock.
  void Wait(uint32_t ms) {
    // The long press expires on the clock while reports carry their own time, so moving only one
    // of them would make the two disagree about how long a finger was down.
    m_Time += ms;
    m_Clock.Advance(ms);
  }
};

// The finger drifts by (30, 10), about 32 pixels. Nothing is posted until the lift, and then the
// press uses the lift point too: 1920 + 130 = 2050. No timer may stay behind, or a right click
// could follow later.
TEST_F(TouchAbsoluteTest, TapIsALeftClickAtTheLiftPoint) {
  EXPECT_TRUE(Report({Down(100, 100)}));
  Wait(100);
  EXPECT_TRUE(Report({Down(130, 110)}));  // within the 45-pixel tolerance: no movement
  Wait(100);
  EXPECT_TRUE(Report({Lift(130, 110)}));
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseUp}));
  EXPECT_EQ(Posted()[0].event.location, (platform::InputPoint{2050, 110}));
  EXPECT_EQ(ALAppleInputTouchAbsolute::StateGet(), 0u);
  EXPECT_EQ(m_Clock.PendingTimers(), 0u);
}

// The first scroll event carries the whole distance since touch down, 50 pixels, and later ones
// only the distance since the previous report, 10. The lift posts a closing event with phase 4, so
// that the receiver knows the scroll is over.
TEST_F(TouchAbsoluteTest, MovingPastTheToleranceScrolls) {
  Report({Down(100, 100)});
  Wait(50);
  Report({Down(150, 100)});  // 50 pixels
  Wait(50);
  Report({Down(160, 100)});
  Report({Lift(160, 100)});
  EXPECT_EQ(PostedTypes(), (std::vector{T::ScrollWheel, T::ScrollWheel, T::ScrollWheel}));
  const auto posted = Posted();
  EXPECT_EQ(posted[0].event.Integer(InputField::ScrollPhase), 1);
  EXPECT_EQ(posted[0].event.wheel2, 50);
  EXPECT_EQ(posted[1].event.Integer(InputField::ScrollPhase), 2);
  EXPECT_EQ(posted[1].event.wheel2, 10);
  EXPECT_EQ(posted[2].event.Integer(InputField::ScrollPhase), 4);
  // Scrolling ended the long press.
  Wait(1000);
  EXPECT_EQ(PostedTypes().size(), 3u);
}

// The distance is measured in desktop pixels. (25, 10) viewer units are only about 27 units long,
// below the tolerance of 45, but they make 54 pixels and therefore scroll. The monitor's offset
// cancels out: (1920 + 250) - (1920 + 200) = 50.
TEST_F(TouchAbsoluteTest, ScrollAmountsFollowTheMonitorAwayFromTheOrigin) {
  // A 640 x 400 viewer surface on the monitor at (1920, 0): one viewer unit is two pixels.
  m_Geometry.clientWidth = 640;
  m_Geometry.clientHeight = 400;
  Report({Down(100, 100)});
  Report({Down(125, 110)});  // 50 pixels right, 20 down
  Report({Lift(125, 110)});
  const auto posted = Posted();
  ASSERT_EQ(PostedTypes(), (std::vector{T::ScrollWheel, T::ScrollWheel}));
  EXPECT_EQ(posted[0].event.wheel2, 50);
  EXPECT_EQ(posted[0].event.wheel1, 20);
  EXPECT_EQ(posted[0].event.location, (platform::InputPoint{2170, 220}));
}

// The expiry alone posts nothing; it only changes what the lift will mean. At 799 ms the timer has
// not fired, so the lift is still a left click.
TEST_F(TouchAbsoluteTest, HoldingIsARightClickOnlyFromEightHundredMs) {
  struct Case {
    uint32_t hold;
    std::vector<T> posted;
  };
  const Case cases[] = {{799, {T::LeftMouseDown, T::LeftMouseUp}}, {800, {T::RightMouseDown, T::RightMouseUp}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold);
    m_Recorder.Clear();
    Report({Down(100, 100)});
    Wait(c.hold);
    Report({Lift(100, 100)});
    EXPECT_EQ(PostedTypes(), c.posted);
  }
  EXPECT_TRUE(m_Log.Contains("ALAppleInputTouchAbsolute::OnTimerLongPressTimeout_..."));
}

// The report that starts the drag posts nothing, so the button goes down at the next one: x 120,
// which is 2040, and not at the hold point 2020. The lift releases at the last position.
TEST_F(TouchAbsoluteTest, HoldThenMoveDrags) {
  Report({Down(100, 100)});
  Wait(800);
  Report({Down(101, 100)});  // the hold becomes a drag at once, nothing posted yet
  EXPECT_TRUE(Posted().empty());
  Report({Down(120, 100)});
  Report({Down(140, 100)});
  Report({Lift(140, 100)});
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseDragged, T::LeftMouseUp}));
  const auto posted = Posted();
  EXPECT_EQ(posted[0].event.location, (platform::InputPoint{2040, 100}));
  EXPECT_EQ(posted[2].event.location, (platform::InputPoint{2060, 100}));
}

struct MultiTapCase {
  std::vector<int> fingers;  // contacts in contact per report, then all lifted
  uint32_t liftAfter;
  int16_t liftDx;
  uint64_t flags;  // 0: no shortcut
};

// The number of fingers that touched decides the shortcut, not the number left at the lift. A tap
// may take 250 ms but not 301, and a finger may shift by 5 pixels but not by 20. The shortcuts are
// told apart by the modifier flags of their key events.
TEST_F(TouchAbsoluteTest, MultiFingerTapsAreUndoAndRedo) {
  const MultiTapCase cases[] = {
      {{2}, 250, 5, 0x100000},     // two fingers: undo
      {{2}, 301, 5, 0},            // too slow
      {{2}, 250, 20, 0},           // moved
      {{3, 2}, 250, 0, 0x120000},  // three fingers, one lifted first: still redo
      {{2, 3}, 250, 0, 0x100000},  // a third finger keeps the pending two-finger touch
      {{2, 4}, 250, 0, 0},         // more fingers: no tap
  };
  for (const MultiTapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fingers.size() << " " << c.liftAfter << " " << c.liftDx);
    // Brings the state back to idle, so that a case which ended without a tap cannot affect the
    // next one.
    ALAppleInputDeviceUnplugRelease(DEVICETYPE_TOUCH);
    m_Recorder.Clear();
    for (int n : c.fingers) {
      std::vector<HidTouchContact> contacts;
      // Fingers are 300 pixels apart, at x 100, 400, 700 and 1000, and stay put between reports.
      for (int i = 0; i < n; ++i) contacts.push_back(Down(static_cast<int16_t>(100 + 300 * i), 100));
      Report(contacts);
      // The total time is shared among the reports, for example 250 ms over two reports as 125
      // each; the lift below adds the remainder.
      Wait(c.liftAfter / static_cast<uint32_t>(c.fingers.size()));
    }
    m_Time += c.liftAfter % c.fingers.size();
    Report({Lift(static_cast<int16_t>(100 + c.liftDx), 100), Lift(400, 100)});
    std::vector<uint64_t> keyFlags;
    for (const auto& p : Posted())
      if (p.event.type == T::KeyDown) keyFlags.push_back(p.event.flags);
    EXPECT_EQ(keyFlags, c.flags ? std::vector<uint64_t>{c.flags} : std::vector<uint64_t>{});
  }
}

// A swipe is measured by the mean x of the three contacts. Moving from 100 to 130 is too short,
// while 161 is 61 away and triggers. That point becomes the new start, so going back to 100 counts
// as -61 and triggers the opposite shortcut without lifting the fingers.
TEST_F(TouchAbsoluteTest, ThreeFingerSwipes) {
  auto three = [&](int16_t meanX) {
    Report(
        {Down(static_cast<int16_t>(meanX - 50), 100), Down(meanX, 300), Down(static_cast<int16_t>(meanX + 50), 500)});
  };
  std::vector<uint64_t> keyFlags;
  // Clears the recorder after reading, so that a key press is counted once even though collect
  // runs after several steps.
  auto collect = [&] {
    for (const auto& p : Posted())
      if (p.event.type == T::KeyDown) keyFlags.push_back(p.event.flags);
    m_Recorder.Clear();
  };
  // The machine takes shortcuts from a multi-touch state: two fingers land first.
  Report({Down(50, 100), Down(100, 300)});
  three(100);
  three(130);
  collect();
  EXPECT_TRUE(keyFlags.empty());
  three(161);  // +61: rightward swipe is redo
  collect();
  three(100);  // -61 from the new start: leftward swipe is undo
  collect();
  EXPECT_EQ(keyFlags, (std::vector<uint64_t>{0x120000, 0x100000}));
}

// A report with this many contacts is accepted rather than refused, and no event follows from it.
TEST_F(TouchAbsoluteTest, TwelveContactsMapTenAndPostNothing) {
  std::vector<HidTouchContact> contacts;
  for (int i = 0; i < 12; ++i) contacts.push_back(Down(static_cast<int16_t>(50 * i), 100));
  EXPECT_TRUE(Report(contacts));
  EXPECT_TRUE(Posted().empty());
}

// The target is empty, so validation fails before the contact is looked at and the caller gets
// false.
TEST_F(TouchAbsoluteTest, InvalidGeometryIsRefused) {
  m_Geometry.target = {0, 0, 0, 0};
  EXPECT_FALSE(Report({Down(1, 1)}));
  EXPECT_TRUE(m_Log.Contains("ALAppleInputTouchAbsolute::TouchInputWrite failed! ALInputUtil::CoordinatesValidate"));
}

// After the hold and two movements the left button is down. Unplugging has to release it, as no
// lift will arrive from a device that is gone.
TEST_F(TouchAbsoluteTest, UnplugEndsADragAndForgetsTheTouch) {
  Report({Down(100, 100)});
  Wait(800);
  Report({Down(101, 100)});
  Report({Down(120, 100)});
  m_Recorder.Clear();
  m_Recorder.CursorSet({2040, 100});
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_TOUCH);
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseUp}));
  EXPECT_EQ(ALAppleInputTouchAbsolute::StateGet(), 0u);
  // The next contact starts a new touch.
  m_Recorder.Clear();
  Report({Down(300, 300)});
  Report({Lift(300, 300)});
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseUp}));
}

// The fingers move from 200 to 220 pixels apart, which opens a pinch, and unplugging closes it
// with phase 4. In the second part a single finger has only started the long press timer. That
// timer must be cancelled, or it would expire 800 ms later for a touch that no longer exists.
TEST_F(TouchAbsoluteTest, UnplugEndsAPinchAndCancelsALongPress) {
  Report({Down(100, 100), Down(300, 100)});
  Report({Down(100, 100), Down(320, 100)});
  m_Recorder.Clear();
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_TOUCH);
  ASSERT_EQ(PostedTypes(), (std::vector{T::Gesture}));
  EXPECT_EQ(Posted()[0].event.Integer(InputField::GesturePhase), 4);

  Report({Down(100, 100)});
  EXPECT_EQ(m_Clock.PendingTimers(), 1u);
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_TOUCH);
  EXPECT_EQ(m_Clock.PendingTimers(), 0u);
  m_Recorder.Clear();
  Wait(1000);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(ALAppleInputTouchAbsolute::StateGet(), 0u);
}

}  // namespace
