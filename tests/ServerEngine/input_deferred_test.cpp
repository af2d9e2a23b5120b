// A viewer's input after its soft keys waits until they are typed; other
// viewers' input never does.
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

// A key the soft-key thread typed for a connection that has gone since is
// reported late; another connection at the same address is not released by it.
TEST_F(InputDeferred, AReportFromBeforeTheConnectionWasForgottenIsIgnored) {
  const uint64_t old = m_Deferred.KeyPending(&g_ViewerA);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 1)));
  m_Deferred.Forget(&g_ViewerA);
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 2)));
  const uint64_t current = m_Deferred.KeyPending(&g_ViewerA);
  EXPECT_NE(old, current);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 3)));
  m_Deferred.KeyTyped(&g_ViewerA, old);
  EXPECT_TRUE(Released(&g_ViewerA).empty());
  m_Deferred.KeyTyped(&g_ViewerA, current);
  EXPECT_EQ(Released(&g_ViewerA), std::vector<int32_t>({3}));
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
  // Cleared, nothing waits any more: the payloads are freed.
  m_Deferred.KeyPending(&g_ViewerA);
  ASSERT_TRUE(Hold(Key(&g_ViewerA, 1)));
  m_Deferred.Clear();
  EXPECT_FALSE(Hold(Key(&g_ViewerA, 2)));
}

}  // namespace
