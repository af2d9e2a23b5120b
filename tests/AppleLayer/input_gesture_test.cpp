/*
 * Feeds the touch state machine one event at a time and checks the input events it posts and the
 * state that follows. The fixture supplies the surroundings: a recorder for posted events, a clock
 * for the long-press timer and a log for trace lines. A table walks through the transitions; the
 * other tests look at what the posted events contain.
 */
#include <gtest/gtest.h>

#include "ALFstmInputTouch.h"
#include "ALInputTestFixture.h"

using platform::InputEventType;
namespace InputField = platform::InputField;

namespace {

using T = InputEventType;

class GestureTest : public ALInputTestFixture {
 protected:
  // The points lie 100 apart on x, which gives the pinch test its starting distance. The two
  // deltas differ so that swapped axes would show: 4 must arrive in wheel1 and 3 in wheel2.
  static ALFstmInputTouchEventData Record() {
    ALFstmInputTouchEventData data;
    data.Points[0] = {100, 200};
    data.Points[1] = {200, 200};
    data.CountPoints = 2;
    data.DeltaX = 3;
    data.DeltaY = 4;
    data.IsAbsolute = true;
    return data;
  }
};

// The order is fixed: the values 0 to 7 are passed to ProcessEvent as they stand, and 8 is already
// an invalid event.
enum : uint32_t { DOWN, UP, LONG_PRESS, MOVE, MULTI_DOWN, MULTI_UP, MULTI_LONG_PRESS, MULTI_TAP };

// One step to check, made on a new machine. For {{DOWN, LONG_PRESS}, UP, {RightMouseDown,
// RightMouseUp}, 0}, DOWN leads to state 1 and LONG_PRESS to 2; then UP must post the right click
// and return to 0. An empty posted list means that nothing may be posted.
struct Cell {
  std::vector<uint32_t> reach;  // events that lead from NONE to the state
  uint32_t event;
  std::vector<T> posted;
  uint32_t next;
};

// Every (state, event) pair: what the action and the entry handler post, and
// the state that follows.
const Cell kCells[] = {
    // 0 NONE
    {{}, DOWN, {}, 1},
    {{}, UP, {}, 0},
    {{}, LONG_PRESS, {}, 0},
    {{}, MOVE, {}, 0},
    {{}, MULTI_DOWN, {}, 6},
    {{}, MULTI_UP, {}, 0},
    {{}, MULTI_LONG_PRESS, {}, 0},
    {{}, MULTI_TAP, {}, 0},
    // 1 SINGLE_PENDING
    {{DOWN}, DOWN, {T::ScrollWheel}, 3},
    {{DOWN}, UP, {T::LeftMouseDown, T::LeftMouseUp}, 0},
    {{DOWN}, LONG_PRESS, {}, 2},
    {{DOWN}, MOVE, {}, 5},
    {{DOWN}, MULTI_DOWN, {}, 1},
    {{DOWN}, MULTI_UP, {}, 1},
    {{DOWN}, MULTI_LONG_PRESS, {}, 1},
    {{DOWN}, MULTI_TAP, {}, 1},
    // 2 SINGLE_STATIONARY
    {{DOWN, LONG_PRESS}, DOWN, {}, 4},
    {{DOWN, LONG_PRESS}, UP, {T::RightMouseDown, T::RightMouseUp}, 0},
    {{DOWN, LONG_PRESS}, LONG_PRESS, {}, 2},
    {{DOWN, LONG_PRESS}, MOVE, {}, 4},
    {{DOWN, LONG_PRESS}, MULTI_DOWN, {}, 0},
    {{DOWN, LONG_PRESS}, MULTI_UP, {}, 0},
    {{DOWN, LONG_PRESS}, MULTI_LONG_PRESS, {}, 0},
    {{DOWN, LONG_PRESS}, MULTI_TAP, {}, 0},
    // 3 SINGLE_SCROLLING
    {{DOWN, DOWN}, DOWN, {T::ScrollWheel}, 3},
    {{DOWN, DOWN}, UP, {T::ScrollWheel}, 0},
    {{DOWN, DOWN}, LONG_PRESS, {}, 0},
    {{DOWN, DOWN}, MOVE, {}, 0},
    {{DOWN, DOWN}, MULTI_DOWN, {}, 0},
    {{DOWN, DOWN}, MULTI_UP, {}, 0},
    {{DOWN, DOWN}, MULTI_LONG_PRESS, {}, 0},
    {{DOWN, DOWN}, MULTI_TAP, {}, 0},
    // 4 SINGLE_DRAGGING, with the left button pressed by the first drag event
    {{DOWN, LONG_PRESS, DOWN, DOWN}, DOWN, {T::LeftMouseDragged}, 4},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, UP, {T::LeftMouseUp}, 0},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, LONG_PRESS, {T::LeftMouseUp}, 0},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, MOVE, {T::LeftMouseDragged}, 4},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, MULTI_DOWN, {T::LeftMouseUp}, 0},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, MULTI_UP, {T::LeftMouseUp}, 0},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, MULTI_LONG_PRESS, {T::LeftMouseUp}, 0},
    {{DOWN, LONG_PRESS, DOWN, DOWN}, MULTI_TAP, {T::LeftMouseUp}, 0},
    // 4 SINGLE_DRAGGING just entered: the first drag event presses
    {{DOWN, LONG_PRESS, DOWN}, DOWN, {T::LeftMouseDown}, 4},
    {{DOWN, LONG_PRESS, DOWN}, UP, {}, 0},
    // 5 SINGLE_MOVING
    {{DOWN, MOVE}, DOWN, {}, 0},
    {{DOWN, MOVE}, UP, {}, 0},
    {{DOWN, MOVE}, LONG_PRESS, {}, 0},
    {{DOWN, MOVE}, MOVE, {T::MouseMoved}, 5},
    {{DOWN, MOVE}, MULTI_DOWN, {}, 0},
    {{DOWN, MOVE}, MULTI_UP, {}, 0},
    {{DOWN, MOVE}, MULTI_LONG_PRESS, {}, 0},
    {{DOWN, MOVE}, MULTI_TAP, {}, 0},
    // 6 MULTI_STATIONARY
    {{MULTI_DOWN}, DOWN, {}, 0},
    {{MULTI_DOWN}, UP, {}, 0},
    {{MULTI_DOWN}, LONG_PRESS, {}, 0},
    {{MULTI_DOWN}, MOVE, {}, 0},
    {{MULTI_DOWN}, MULTI_DOWN, {T::Gesture}, 7},
    {{MULTI_DOWN}, MULTI_UP, {}, 0},
    {{MULTI_DOWN}, MULTI_LONG_PRESS, {}, 0},
    {{MULTI_DOWN}, MULTI_TAP, {T::KeyDown, T::KeyUp}, 6},
    // 7 MULTI_PINCHING
    {{MULTI_DOWN, MULTI_DOWN}, DOWN, {}, 0},
    {{MULTI_DOWN, MULTI_DOWN}, UP, {T::Gesture}, 0},
    {{MULTI_DOWN, MULTI_DOWN}, LONG_PRESS, {}, 0},
    {{MULTI_DOWN, MULTI_DOWN}, MOVE, {}, 0},
    {{MULTI_DOWN, MULTI_DOWN}, MULTI_DOWN, {T::Gesture}, 7},
    {{MULTI_DOWN, MULTI_DOWN}, MULTI_UP, {T::Gesture}, 0},
    {{MULTI_DOWN, MULTI_DOWN}, MULTI_LONG_PRESS, {}, 0},
    {{MULTI_DOWN, MULTI_DOWN}, MULTI_TAP, {T::KeyDown, T::KeyUp}, 7},
};

TEST_F(GestureTest, TransitionTable) {
  for (const Cell& cell : kCells) {
    ALFstmInputTouch fsm;
    for (uint32_t event : cell.reach) fsm.ProcessEvent(event, Record());
    const uint32_t from = fsm.StateGet();
    SCOPED_TRACE(testing::Message() << "state " << from << " event " << cell.event);
    // The events that lead to the state may post too, so they are dropped before the step under
    // test.
    m_Recorder.Clear();
    fsm.ProcessEvent(cell.event, Record());
    EXPECT_EQ(PostedTypes(), cell.posted);
    EXPECT_EQ(fsm.StateGet(), cell.next);
    // Gives the next cell a fresh fixture. This order keeps the calls paired with the SetUp and
    // TearDown that gtest itself makes around the test body.
    TearDown();
    SetUp();
  }
}

// A tap is DOWN, which starts the long-press timer, then UP, which clicks at Points[0]. DOWN,
// DOWN, UP is a scroll instead: the second DOWN posts phase 1 and UP posts phase 4, both carrying
// the record's deltas.
TEST_F(GestureTest, ActionsPostAtTheRecordPoint) {
  ALFstmInputTouch fsm;
  fsm.ProcessEvent(DOWN, Record());
  EXPECT_EQ(m_Clock.PendingTimers(), 1u);
  fsm.ProcessEvent(UP, Record());
  EXPECT_EQ(m_Clock.PendingTimers(), 0u);  // NONE's entry cancels the long press
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& p : posted) {
    EXPECT_EQ(p.event.location, (platform::InputPoint{100, 200}));
    EXPECT_EQ(p.event.Integer(InputField::MouseClickState), 1);
  }
  m_Recorder.Clear();
  fsm.ProcessEvent(DOWN, Record());
  fsm.ProcessEvent(DOWN, Record());
  fsm.ProcessEvent(UP, Record());
  posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].event.Integer(InputField::ScrollPhase), 1);
  EXPECT_EQ(posted[1].event.Integer(InputField::ScrollPhase), 4);
  for (const auto& p : posted) {
    EXPECT_EQ(p.event.wheel1, 4);
    EXPECT_EQ(p.event.wheel2, 3);
    EXPECT_EQ(p.event.location, (platform::InputPoint{100, 200}));
  }
}

// Two fingers post the flags of undo and three those of redo; one or four post nothing. The
// machine stays in state 6 in each case, ready for another tap.
TEST_F(GestureTest, MultiTapCountChoosesUndoRedoOrNothing) {
  struct Case {
    int32_t count;
    uint64_t flags;  // 0: nothing posted
  };
  for (const Case c : {Case{2, 0x100000}, Case{3, 0x120000}, Case{4, 0}, Case{1, 0}}) {
    SCOPED_TRACE(c.count);
    ALFstmInputTouch fsm;
    fsm.ProcessEvent(MULTI_DOWN, Record());
    m_Recorder.Clear();
    ALFstmInputTouchEventData data = Record();
    data.CountPoints = c.count;
    fsm.ProcessEvent(MULTI_TAP, data);
    EXPECT_EQ(fsm.StateGet(), 6u);
    const auto posted = Posted();
    if (c.flags == 0) {
      EXPECT_TRUE(posted.empty());
      continue;
    }
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].event.keyCode, 6);
    EXPECT_EQ(posted[0].event.flags, c.flags);
  }
}

// The first MULTI_DOWN posts nothing and the second begins the pinch at distance 100. 102 and 104
// are too close to 100 and give 0. 107 is 7 away and gives 7 * 0.002 = 0.014, and the reference
// moves to 107, so 108 gives 0 again. With the closing event of MULTI_UP that makes six.
TEST_F(GestureTest, PinchZoomsInStepsOfFivePixels) {
  ALFstmInputTouch fsm;
  ALFstmInputTouchEventData data = Record();  // fingers 100 apart
  fsm.ProcessEvent(MULTI_DOWN, data);
  fsm.ProcessEvent(MULTI_DOWN, data);
  for (double distance : {102.0, 104.0, 107.0, 108.0}) {
    data.Points[1].X = data.Points[0].X + distance;
    fsm.ProcessEvent(MULTI_DOWN, data);
  }
  fsm.ProcessEvent(MULTI_UP, data);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 6u);
  const int64_t phases[] = {1, 2, 2, 2, 2, 4};
  const double values[] = {0.0, 0.0, 0.0, 0.014, 0.0, 0.0};
  for (size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posted[i].event.type, T::Gesture);
    EXPECT_EQ(posted[i].event.Integer(InputField::GestureType), 8);
    EXPECT_EQ(posted[i].event.Integer(InputField::GesturePhase), phases[i]);
    EXPECT_NEAR(posted[i].event.Double(InputField::GestureMagnification), values[i], 1e-12);
  }
}

TEST_F(GestureTest, TraceLinesNameEventsStatesAndHandlers) {
  ALFstmInputTouch fsm;
  EXPECT_TRUE(m_Log.Contains("ALFstmInputTouch::ALFstmInputTouch Count states:8 Current state initial:0"));
  fsm.ProcessEvent(UP, Record());
  EXPECT_TRUE(m_Log.Contains("ALFstmInputTouch::ProcessEvent Event:1 AL_FSTM_EVENT_INPUT_SINGLE_TOUCH_UP"));
  EXPECT_TRUE(m_Log.Contains(
      "ALFstmInputTouch::ProcessEvent State:0 AL_FSTM_INPUT_TOUCH_STATE_NONE ==>> 0 AL_FSTM_INPUT_TOUCH_STATE_NONE"));
  // UP in NONE stays in NONE and does not run the entry handler. This must be checked before the
  // walk below, which returns to NONE from another state and does write the line.
  EXPECT_FALSE(m_Log.Contains("ALFstmEvent_State00_OnStateEntry"));
  fsm.ProcessEvent(DOWN, Record());
  fsm.ProcessEvent(LONG_PRESS, Record());
  fsm.ProcessEvent(UP, Record());
  EXPECT_TRUE(m_Log.Contains("ALFstmEvent_State01_OnStateEntry"));
  EXPECT_TRUE(m_Log.Contains("ALFstmEvent_State02_OnRightClick 100.000000:200.000000"));
  EXPECT_TRUE(m_Log.Contains("ALFstmEvent_State00_OnStateEntry"));
  // Numbers past the last event or state yield a fixed text rather than a read beyond the names;
  // both functions use the same one.
  EXPECT_STREQ(ALFstmInputTouch::EventNameGet(8), L"SA_FSTM_EVENT_ invalid");
  EXPECT_STREQ(ALFstmInputTouch::StateNameGet(9), L"SA_FSTM_EVENT_ invalid");
}

}  // namespace
