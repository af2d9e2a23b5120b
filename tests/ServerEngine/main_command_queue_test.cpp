// The main loop's command queue under viewer input: moves merge, each
// connection's pending input is bounded, releases are kept.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEMainCommandQueue.h"

namespace {

constexpr int32_t kMove = 0x0001;
constexpr int32_t kLeftDown = 0x0002;
constexpr int32_t kLeftUp = 0x0004;
constexpr int32_t kRightUp = 0x0010;
constexpr int32_t kWheel = 0x0800;
constexpr int32_t kKeyUp = 0x0002;

int g_ViewerA;
int g_ViewerB;

SEMainCommand Command(int32_t code, void* service, void* payload = nullptr, int32_t first = 0) {
  SEMainCommand command;
  command.m_Code = code;
  command.m_pService = service;
  command.m_pPayload = payload;
  command.m_First = first;
  return command;
}

SEMainCommand Mouse(void* service, int32_t dx, int32_t dy, int32_t flags, int32_t extra = 0) {
  return Command(SE_MAIN_CMD_SEND_INPUT_MOUSE, service, new SEInputDataMouse{dx, dy, 0, flags, extra});
}

SEMainCommand Key(void* service, int32_t code, int32_t flags) {
  return Command(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, service, new SEInputDataKeyboard{code, 0, flags});
}

SEMainCommand SoftKey(void* service, int32_t codePoint) {
  return Command(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, service, nullptr, codePoint);
}

SEMainCommand Touch(void* service, std::vector<uint32_t> states) {
  auto* touch = new SEInputDataTouch();
  touch->Initialize(static_cast<int32_t>(states.size()), 0, 100, 100);
  for (uint32_t state : states) touch->Insert(10, 10, state);
  return Command(SE_MAIN_CMD_SEND_INPUT_TOUCH, service, touch);
}

SEMainCommand Pen(void* service, bool inContact) {
  auto* pen = new SEInputDataPen();
  pen->m_InContact = inContact ? 1 : 0;
  pen->m_InRange = 1;
  return Command(SE_MAIN_CMD_SEND_INPUT_PEN, service, pen);
}

// What a popped command was, in a form a test can compare; frees the payload.
struct Popped {
  int32_t code = -1;
  void* service = nullptr;
  int32_t dx = 0, dy = 0, flags = 0, first = 0;
};

class CommandQueue : public ::testing::Test {
 protected:
  SEMainCommandQueue::PushResult Push(SEMainCommand command) { return m_Queue.Push(std::move(command)); }

  std::vector<Popped> Drain() {
    std::vector<Popped> out;
    SEMainCommand command;
    while (m_Queue.Pop(command)) {
      Popped popped{command.m_Code, command.m_pService};
      popped.first = command.m_First;
      if (command.m_Code == SE_MAIN_CMD_SEND_INPUT_MOUSE) {
        auto* mouse = static_cast<SEInputDataMouse*>(command.m_pPayload);
        popped.dx = mouse->m_Dx, popped.dy = mouse->m_Dy, popped.flags = mouse->m_Flags;
        delete mouse;
      } else if (command.m_Code == SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE) {
        auto* key = static_cast<SEInputDataKeyboard*>(command.m_pPayload);
        popped.dx = key->m_Code, popped.flags = key->m_Flags;
        delete key;
      } else if (command.m_Code == SE_MAIN_CMD_SEND_INPUT_TOUCH) {
        delete static_cast<SEInputDataTouch*>(command.m_pPayload);
      } else if (command.m_Code == SE_MAIN_CMD_SEND_INPUT_PEN) {
        auto* pen = static_cast<SEInputDataPen*>(command.m_pPayload);
        popped.flags = pen->m_InContact;
        delete pen;
      }
      out.push_back(popped);
    }
    return out;
  }

  // Fills viewer A's pending input to the bound with key presses 0, 1, ...
  void FillWithPresses() {
    for (size_t i = 0; i < SEMainCommandQueue::kInputPendingMax; ++i)
      ASSERT_TRUE(Push(Key(&g_ViewerA, static_cast<int32_t>(i), 0)).queued);
  }

  SEMainCommandQueue m_Queue;
};

TEST_F(CommandQueue, AFloodOfMovesBecomesOneMoveWithTheSummedDistance) {
  for (int i = 0; i < 100000; ++i) {
    const SEMainCommandQueue::PushResult result = Push(Mouse(&g_ViewerA, 3, -2, kMove));
    ASSERT_EQ(i == 0, result.queued);
    ASSERT_FALSE(result.overflowStarted);
  }
  ASSERT_EQ(1u, m_Queue.SizeGet());
  const std::vector<Popped> popped = Drain();
  EXPECT_EQ(300000, popped[0].dx);
  EXPECT_EQ(-200000, popped[0].dy);
}

TEST_F(CommandQueue, MovesMergeOnlyWithTheSameConnectionsLastPendingMove) {
  Push(Mouse(&g_ViewerA, 1, 0, kMove));
  Push(Mouse(&g_ViewerB, 10, 0, kMove));
  Push(Mouse(&g_ViewerA, 1, 0, kMove));                // A's last pending is a move: merges
  Push(Mouse(&g_ViewerA, 0, 0, kLeftDown));
  Push(Mouse(&g_ViewerA, 5, 0, kMove));                // after the press: a move of its own
  Push(Mouse(&g_ViewerA, 7, 0, 0));                    // other flags: not merged
  Push(Mouse(&g_ViewerA, 7, 0, 0, 1));                 // other extra word: not merged
  Push(Command(SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE, &g_ViewerA));  // not input
  Push(Mouse(&g_ViewerA, 9, 0, 0, 1));                 // merges over the non-input command
  const std::vector<Popped> popped = Drain();
  ASSERT_EQ(7u, popped.size());
  EXPECT_EQ(2, popped[0].dx);
  EXPECT_EQ(&g_ViewerB, popped[1].service);
  EXPECT_EQ(kLeftDown, popped[2].flags);
  EXPECT_EQ(5, popped[3].dx);
  EXPECT_EQ(7, popped[4].dx);
  EXPECT_EQ(16, popped[5].dx);
  EXPECT_EQ(SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE, popped[6].code);
}

TEST_F(CommandQueue, MergedDistancesSaturate) {
  Push(Mouse(&g_ViewerA, INT32_MAX, INT32_MIN, kMove));
  Push(Mouse(&g_ViewerA, 5, -5, kMove));
  const std::vector<Popped> popped = Drain();
  EXPECT_EQ(INT32_MAX, popped[0].dx);
  EXPECT_EQ(INT32_MIN, popped[0].dy);
}

TEST_F(CommandQueue, AtTheBoundANewPressIsDroppedAndAReleaseTakesTheOldestPress) {
  FillWithPresses();
  const SEMainCommandQueue::PushResult dropped = Push(Key(&g_ViewerA, 1000, 0));
  EXPECT_FALSE(dropped.queued);
  EXPECT_TRUE(dropped.overflowStarted);
  EXPECT_FALSE(Push(Key(&g_ViewerA, 1001, 0)).overflowStarted);  // reported once per flood
  EXPECT_TRUE(Push(Key(&g_ViewerA, 7, kKeyUp)).queued);
  EXPECT_TRUE(Push(Mouse(&g_ViewerA, 0, 0, kLeftUp)).queued);
  // Another connection is not affected.
  EXPECT_TRUE(Push(Key(&g_ViewerB, 1, 0)).queued);
  const std::vector<Popped> popped = Drain();
  ASSERT_EQ(SEMainCommandQueue::kInputPendingMax + 1, popped.size());
  EXPECT_EQ(2, popped[0].dx);  // presses 0 and 1 made room for the releases
  EXPECT_EQ(kKeyUp, popped[popped.size() - 3].flags);
  EXPECT_EQ(kLeftUp, popped[popped.size() - 2].flags);
  EXPECT_EQ(&g_ViewerB, popped.back().service);
  // Drained: the connection's next flood is reported again.
  FillWithPresses();
  EXPECT_TRUE(Push(Key(&g_ViewerA, 1000, 0)).overflowStarted);
}

TEST_F(CommandQueue, AtTheBoundTheOldestMoveGoesFirst) {
  Push(Mouse(&g_ViewerA, 42, 0, kMove));
  for (size_t i = 1; i < SEMainCommandQueue::kInputPendingMax; ++i)
    ASSERT_TRUE(Push(Mouse(&g_ViewerA, 0, static_cast<int32_t>(i), kWheel)).queued);
  EXPECT_TRUE(Push(Mouse(&g_ViewerA, 0, 9999, kWheel)).queued);
  const std::vector<Popped> popped = Drain();
  ASSERT_EQ(SEMainCommandQueue::kInputPendingMax, popped.size());
  EXPECT_EQ(kWheel, popped[0].flags);
  EXPECT_EQ(1, popped[0].dy);
  EXPECT_EQ(9999, popped.back().dy);
}

TEST_F(CommandQueue, ReleasesAreKeptFarBeyondTheBoundAndStillBounded) {
  size_t queued = 0;
  for (size_t i = 0; i < 2 * SEMainCommandQueue::kReleasesPendingMax; ++i)
    queued += Push(i % 2 ? Key(&g_ViewerA, 1, kKeyUp) : Mouse(&g_ViewerA, 0, 0, kRightUp)).queued ? 1 : 0;
  EXPECT_EQ(SEMainCommandQueue::kReleasesPendingMax, queued);
  EXPECT_EQ(SEMainCommandQueue::kReleasesPendingMax, m_Queue.SizeGet());
}

// A pasted text comes as one soft key per character: it has the input bound,
// and a release still finds room by dropping the oldest.
TEST_F(CommandQueue, SoftKeysShareTheInputBound) {
  for (size_t i = 0; i < SEMainCommandQueue::kInputPendingMax; ++i)
    ASSERT_TRUE(Push(SoftKey(&g_ViewerA, 'a' + static_cast<int32_t>(i % 26))).queued) << i;
  EXPECT_FALSE(Push(SoftKey(&g_ViewerA, '!')).queued);
  EXPECT_TRUE(Push(Key(&g_ViewerA, 1, kKeyUp)).queued);
  const std::vector<Popped> popped = Drain();
  ASSERT_EQ(popped.size(), SEMainCommandQueue::kInputPendingMax);
  EXPECT_EQ('b', popped.front().first);  // the oldest key made room for the release
  EXPECT_EQ(SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, popped.back().code);
  EXPECT_EQ(kKeyUp, popped.back().flags);
}

// Which touch and pen reports end a contact (kept like releases).
TEST_F(CommandQueue, TouchAndPenReportsThatLiftAreKeptAtTheBound) {
  struct Case {
    const char* what;
    SEMainCommand (*make)();
    bool kept;
  };
  const Case cases[] = {
      {"touch down", [] { return Touch(&g_ViewerA, {1}); }, false},
      {"two fingers moving", [] { return Touch(&g_ViewerA, {2, 3}); }, false},
      {"touch lifted (valid only)", [] { return Touch(&g_ViewerA, {4}); }, true},
      {"one of two lifted", [] { return Touch(&g_ViewerA, {2, 6}); }, true},
      {"hovering contact", [] { return Touch(&g_ViewerA, {8}); }, true},
      {"pen in contact", [] { return Pen(&g_ViewerA, true); }, false},
      {"pen lifted", [] { return Pen(&g_ViewerA, false); }, true},
  };
  for (const Case& c : cases) {
    FillWithPresses();
    EXPECT_EQ(c.kept, Push(c.make()).queued) << c.what;
    Drain();
  }
}

// A display has one rotation command queued at most: the loop reads the
// newest rotation when it runs it, so later ones merge into it and are
// counted in its second argument. Once it is taken, the next one queues.
TEST_F(CommandQueue, RotationsOfADisplayMergeWhileOneIsQueued) {
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(i == 0, Push(Command(SE_MAIN_CMD_SEND_ROTATION, &g_ViewerA)).queued);
  EXPECT_TRUE(Push(Command(SE_MAIN_CMD_SEND_ROTATION, &g_ViewerB)).queued);
  ASSERT_TRUE(Push(Command(SE_MAIN_EVT_COMM_SERVICE_DISCONNECTED_DISPLAY, &g_ViewerA)).queued);
  SEMainCommand command;
  ASSERT_TRUE(m_Queue.Pop(command));
  EXPECT_EQ(SE_MAIN_CMD_SEND_ROTATION, command.m_Code);
  EXPECT_EQ(&g_ViewerA, command.m_pService);
  EXPECT_EQ(99999, command.m_Second);
  EXPECT_TRUE(Push(Command(SE_MAIN_CMD_SEND_ROTATION, &g_ViewerA)).queued);
  ASSERT_TRUE(m_Queue.Pop(command));
  EXPECT_EQ(&g_ViewerB, command.m_pService);
  EXPECT_EQ(0, command.m_Second);
  EXPECT_EQ(2u, m_Queue.SizeGet());  // the disconnection, then the new rotation
  Drain();
}

TEST_F(CommandQueue, OtherCommandsAreNeitherBoundedNorDropped) {
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(Push(Command(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_DISCONNECTED, &g_ViewerA)).queued);
  EXPECT_EQ(5000u, m_Queue.SizeGet());
  Drain();
}

TEST_F(CommandQueue, PayloadsLeftAtTheEndAreFreed) {
  Push(Mouse(&g_ViewerA, 1, 1, kLeftDown));
  Push(Key(&g_ViewerB, 1, 0));
  Push(Touch(&g_ViewerA, {1}));
  // The leak checker fails the test if the queue's destructor leaves them.
}

}  // namespace

TEST_F(CommandQueue, TakingCommandsOfACodeLeavesTheRestAndTheInputBoundsIntact) {
  int connectionA = 0, connectionB = 0;
  Push(Command(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, &connectionA));
  Push(Mouse(&g_ViewerA, 1, 0, kMove));
  Push(Command(SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE, &g_ViewerA));
  Push(Command(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED, &connectionB));
  const std::vector<SEMainCommand> taken = m_Queue.TakeAll(SE_MAIN_EVT_COMM_SERVICE_UNIDENTIFIED_CONNECTED);
  ASSERT_EQ(2u, taken.size());
  EXPECT_EQ(&connectionA, taken[0].m_pService);
  EXPECT_EQ(&connectionB, taken[1].m_pService);
  // A's move is still its last pending input: the next move merges into it.
  EXPECT_FALSE(Push(Mouse(&g_ViewerA, 2, 0, kMove)).queued);
  const std::vector<Popped> popped = Drain();
  ASSERT_EQ(2u, popped.size());
  EXPECT_EQ(3, popped[0].dx);
  EXPECT_EQ(SE_MAIN_EVT_CONNECTION_CONDITION_CHANGE, popped[1].code);
}
