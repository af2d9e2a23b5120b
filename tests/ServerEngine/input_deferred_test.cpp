// A viewer's input after its soft keys waits until they are typed; other
// viewers' input never does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "SEInputDataRecords.h"
#include "SEInputDeferred.h"
#include "SEMainCommandPayload.h"

namespace {

int g_ViewerA;
int g_ViewerB;

SEMainCommand Input(void* service, int32_t code, int32_t keyCode = 0) {
  SEMainCommand command;
  command.m_Code = code;
  command.m_pService = service;
  command.m_First = keyCode;
  if (code == SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE) command.m_pPayload = new SEInputDataKeyboard{keyCode, 0, 0};
  return command;
}

SEMainCommand SoftKey(void* service, int32_t codePoint) {
  return Input(service, SE_MAIN_CMD_SEND_INPUT_KEYBOARD_SW_UNICODE, codePoint);
}

SEMainCommand Key(void* service, int32_t code) { return Input(service, SE_MAIN_CMD_SEND_INPUT_KEYBOARD_HARDWARE, code); }

class InputDeferred : public ::testing::Test {
 protected:
  // Whether the command was held; one not held is freed here.
  bool Hold(SEMainCommand command) {
    SEMainCommandQueue::PushResult pushed;
    if (m_Deferred.Hold(command, pushed)) return true;
    SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
    return false;
  }
  // The first arguments of the source's waiting commands, as far as they may run now.
  std::vector<int32_t> Released(const void* source) {
    std::vector<int32_t> firsts;
    SEMainCommand command;
    while (m_Deferred.Next(source, command)) {
      firsts.push_back(command.m_First);
      SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
    }
    return firsts;
  }
  // The first arguments of commands handed back, whose payloads are freed here.
  static std::vector<int32_t> Firsts(const std::vector<SEMainCommand>& commands) {
    std::vector<int32_t> firsts;
    for (const SEMainCommand& command : commands) {
      firsts.push_back(command.m_First);
      SEMainCommandPayloadDelete(command.m_Code, command.m_pPayload);
    }
    return firsts;
  }

  SEInputDeferred m_Deferred;
};

TEST_F(InputDeferred, InputAfterSoftKeysWaitsForThemAndOthersDoNot) {
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 1)));  // nothing pending
  const uint64_t token = m_Deferred.KeyPending(&g_ViewerA);
  EXPECT_FALSE(Hold(SoftKey(&g_ViewerA, 'b')));  // typed after the first anyway
  const uint64_t second = m_Deferred.KeyPending(&g_ViewerA);
  EXPECT_EQ(token, second);
  EXPECT_TRUE(Hold(Key(&g_ViewerA, 2)));
  EXPECT_TRUE(Hold(SoftKey(&g_ViewerA, 'c')));  // behind the key that waits
  EXPECT_FALSE(Hold(Key(&g_ViewerB, 3)));
  m_Deferred.KeyTyped(&g_ViewerA, token);
  EXPECT_TRUE(Released(&g_ViewerA).empty()) << "one key is still pending";
  m_Deferred.KeyTyped(&g_ViewerA, token);
  EXPECT_EQ(Released(&g_ViewerA), std::vector<int32_t>({2, 'c'}));
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 4)));
}

// A connection forgotten hands back what it had waiting, in order; a key the
// soft-key thread typed for it since is reported late, and another connection
// at the same address is not released by it.
TEST_F(InputDeferred, AReportFromBeforeTheConnectionWasForgottenIsIgnored) {
  const uint64_t old = m_Deferred.KeyPending(&g_ViewerA);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 1)));
  ASSERT_TRUE(Hold(SoftKey(&g_ViewerA, 'x')));
  m_Deferred.KeyPending(&g_ViewerB);
  ASSERT_TRUE(Hold(Key(&g_ViewerB, 7)));
  EXPECT_EQ(Firsts(m_Deferred.Forget(&g_ViewerA)), std::vector<int32_t>({1, 'x'}));
  EXPECT_TRUE(Firsts(m_Deferred.Forget(&g_ViewerA)).empty());
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 2)));
  const uint64_t current = m_Deferred.KeyPending(&g_ViewerA);
  EXPECT_NE(old, current);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 3)));
  m_Deferred.KeyTyped(&g_ViewerA, old);
  EXPECT_TRUE(Released(&g_ViewerA).empty());
  m_Deferred.KeyTyped(&g_ViewerA, current);
  EXPECT_EQ(Released(&g_ViewerA), std::vector<int32_t>({3}));
  // Every connection at once (the host suspends), each in its order.
  m_Deferred.KeyPending(&g_ViewerA);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 4)));
  EXPECT_THAT(Firsts(m_Deferred.ForgetAll()), ::testing::UnorderedElementsAre(7, 4));
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 5)));
  EXPECT_FALSE(Hold(Key(&g_ViewerB, 6)));
}

// What waits is bounded as the loop's queue bounds a connection's input.
TEST_F(InputDeferred, WaitingInputIsBounded) {
  const uint64_t token = m_Deferred.KeyPending(&g_ViewerA);
  size_t overflows = 0;
  for (size_t i = 0; i < 2 * SEMainCommandQueue::kInputPendingMax; ++i) {
    SEMainCommandQueue::PushResult pushed;
    SEMainCommand command = Key(&g_ViewerA, static_cast<int32_t>(i));
    ASSERT_TRUE(m_Deferred.Hold(command, pushed));
    overflows += pushed.overflowStarted ? 1 : 0;
  }
  EXPECT_EQ(overflows, 1u);
  m_Deferred.KeyTyped(&g_ViewerA, token);
  EXPECT_EQ(Released(&g_ViewerA).size(), SEMainCommandQueue::kInputPendingMax);
  // Forgotten, nothing waits any more.
  m_Deferred.KeyPending(&g_ViewerA);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 1)));
  EXPECT_EQ(Firsts(m_Deferred.ForgetAll()), std::vector<int32_t>({1}));
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 2)));
}

}  // namespace
