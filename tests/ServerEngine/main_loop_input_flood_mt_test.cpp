// A viewer flooding the main loop with input while the loop is busy: what
// queues up behind the busy command is bounded, and input sent after the
// flood runs right after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "MainLoopHarness.h"
#include "SECommunicationEvents.h"
#include "SEMainCommandQueue.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int32_t kMove = 0x0001;
constexpr int32_t kLeftDown = 0x0002;
constexpr int32_t kLeftUp = 0x0004;
constexpr int32_t kWheel = 0x0800;
constexpr int32_t kKeyUp = 0x0002;
constexpr int kFlood = 200000;

class MainLoopInputFlood : public MainLoopHarness {
 protected:
  void SetUp() override {
    LoopStart();
    m_World.m_ScanCodes[65] = 30;
    m_Flooder = &DisplayListed(L"flooder")->m_Common;
    m_Other = &DisplayListed(L"other")->m_Common;
    // The loop is held inside the flooder's first report while the rest arrives.
    m_World.m_MouseGate.Arm();
    m_Adapter.InputMouse(m_Flooder, 0, 0, 0, kLeftDown, 0);
    m_World.m_MouseGate.WaitArrived();
  }

  // The calls the loop made once it could go on, in order.
  Lines Release() {
    m_World.m_MouseGate.Open();
    Sync();
    Lines lines;
    for (const std::string& line : m_Log.Lines())
      if (line.rfind("MouseInputSend", 0) == 0 || line.rfind("KeyboardInputSend", 0) == 0) lines.push_back(line);
    return lines;
  }

  FakeCommon* m_Flooder = nullptr;
  FakeCommon* m_Other = nullptr;
  SECommunicationEvents m_Adapter{&m_Handler};
};

TEST_F(MainLoopInputFlood, AMoveFloodRunsAsOneMoveAndTheKeyAfterItComesNext) {
  std::thread receiver([&] {
    for (int i = 0; i < kFlood; ++i) m_Adapter.InputMouse(m_Flooder, 1, -1, 0, kMove, 0);
    m_Adapter.InputKeyboardHardware(m_Flooder, 65, 0, 0);
    m_Adapter.InputKeyboardHardware(m_Flooder, 65, 0, kKeyUp);
  });
  receiver.join();
  const Lines calls = Release();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("MouseInputSend(0,0,0,2,0)", calls[0]);
  // Nothing of the flood is lost: it arrives as one move of the whole distance.
  EXPECT_EQ("MouseInputSend(" + std::to_string(kFlood) + ",-" + std::to_string(kFlood) + ",0,1,0)", calls[1]);
  EXPECT_EQ("KeyboardInputSend(65,30,0,1)", calls[2]);
  EXPECT_EQ("KeyboardInputSend(65,30,2,1)", calls[3]);
}

TEST_F(MainLoopInputFlood, AnotherViewerWaitsBehindAtMostTheFloodersBound) {
  LogCapture log;
  std::thread receiver([&] {
    // Wheel reports do not merge; the button release must survive the flood.
    for (int i = 0; i < kFlood / 2; ++i) m_Adapter.InputMouse(m_Flooder, 0, i, 120, kWheel, 0);
    m_Adapter.InputMouse(m_Flooder, 0, 0, 0, kLeftUp, 0);
    for (int i = 0; i < kFlood / 2; ++i) m_Adapter.InputMouse(m_Flooder, 0, i, 120, kWheel, 0);
  });
  receiver.join();
  m_Adapter.InputKeyboardHardware(m_Other, 65, 0, 0);
  const Lines calls = Release();
  size_t keyAt = calls.size();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].rfind("KeyboardInputSend", 0) == 0) keyAt = i;
  ASSERT_LT(keyAt, calls.size());
  // The first report, then no more than the flooder's bound ahead of the key.
  EXPECT_LE(keyAt, SEMainCommandQueue::kInputPendingMax + 1);
  EXPECT_EQ(1u, std::count(calls.begin(), calls.end(), "MouseInputSend(0,0,0,4,0)"));
  EXPECT_TRUE(log.Contains("SEThreadMainEventHandler::CommandSubmit failed! Input flood, dropping input flooder"));
  EXPECT_FALSE(log.Contains("dropping input other"));
}

}  // namespace
