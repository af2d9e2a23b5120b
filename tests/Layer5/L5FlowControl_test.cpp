#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "L5ProtocolFlowControl.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "ThreadBlocked.h"

namespace {

// Window 2 as in the system; a short time-out tells "blocks" from "returns at
// once" without depending on timing.
class L5FlowControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L5UtilDebugLevelSet(1, nullptr);
    m_FlowControl.Configure(2, 1);
  }
  void TearDown() override { L5UtilDebugLevelSet(0, nullptr); }
  // A frame counted and handed to the socket, as the engine and the transmitter do it.
  void Frame() {
    m_FlowControl.TransmitCount();
    m_FlowControl.FrameHandedOut();
  }

  L5ProtocolFlowControl m_FlowControl;
};

}  // namespace

TEST(L5FlowControlDefaultsTest, DefaultsAndConfiguration) {
  L5ProtocolFlowControl flowControl;
  EXPECT_EQ(flowControl.WindowGet(), 2u);
  EXPECT_EQ(flowControl.AcknowledgeTimeoutGet(), 1000u);
  flowControl.Configure(0, 0);
  EXPECT_EQ(flowControl.WindowGet(), 2u);
  EXPECT_EQ(flowControl.AcknowledgeTimeoutGet(), 1000u);
  flowControl.Configure(2, 3000);
  EXPECT_EQ(flowControl.AcknowledgeTimeoutGet(), 3000u);
}

TEST_F(L5FlowControlTest, FirstWaitLastsUntilTheFirstAcknowledgement) {
  LogCapture log;
  Frame();
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  EXPECT_TRUE(log.Contains("L5ProtocolFlowControl::WaitForAcknowledge failed! Transmit:1 Ack:0"));
  m_FlowControl.Acknowledge();
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
}

TEST_F(L5FlowControlTest, BlockingWaitEndsWithTheAcknowledgement) {
  L5ProtocolFlowControl flowControl;
  flowControl.Configure(2, 3000);
  flowControl.TransmitCount();
  flowControl.FrameHandedOut();
  std::atomic<pid_t> waiterId{0};
  auto waiter = std::async(std::launch::async, [&] {
    waiterId = ThreadIdGet();
    return flowControl.WaitForAcknowledge();
  });
  // The acknowledgement must find the waiter asleep, else it proves no wake-up.
  EXPECT_TRUE(ThreadBlockedAwait(waiterId, ThreadFutexOn(&flowControl, sizeof flowControl)));
  flowControl.Acknowledge();
  EXPECT_TRUE(waiter.get());
}

TEST_F(L5FlowControlTest, WindowOfTwoFrames) {
  Frame();                        // frame 1
  m_FlowControl.Acknowledge();    // ACK 1
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
  Frame();  // frame 2: one outstanding
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
  Frame();  // frame 3 before ACK 2: two outstanding
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  m_FlowControl.Acknowledge();  // ACK 2
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
}

TEST_F(L5FlowControlTest, ResetBlocksAgainUntilAnAcknowledgement) {
  Frame();
  m_FlowControl.Acknowledge();
  Frame();
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
  m_FlowControl.Reset();
  Frame();
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  m_FlowControl.Acknowledge();
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
}

TEST_F(L5FlowControlTest, ExtraAcknowledgementsBuildNoCredit) {
  // A viewer acknowledging every fragment message sends more ACKs than frames.
  Frame();
  for (int i = 0; i < 10; ++i) m_FlowControl.Acknowledge();
  LogCapture log;
  Frame();
  Frame();
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  EXPECT_TRUE(log.Contains("Transmit:3 Ack:1"));
}

TEST_F(L5FlowControlTest, OnlyFramesHandedToTheSocketCanBeAcknowledged) {
  // A viewer that acknowledges without reading: its frames wait in the queue.
  for (int i = 0; i < 3; ++i) m_FlowControl.TransmitCount();
  for (int i = 0; i < 10; ++i) m_FlowControl.Acknowledge();
  LogCapture log;
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  EXPECT_TRUE(log.Contains("Transmit:3 Ack:0"));
  m_FlowControl.FrameHandedOut();
  for (int i = 0; i < 10; ++i) m_FlowControl.Acknowledge();
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());  // outstanding 2 of 3: the window has room again
  m_FlowControl.TransmitCount();
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  EXPECT_TRUE(log.Contains("Transmit:4 Ack:1"));
}

TEST_F(L5FlowControlTest, DroppedFramesLeaveTheWindow) {
  Frame();
  m_FlowControl.Acknowledge();
  for (int i = 0; i < 3; ++i) m_FlowControl.TransmitCount();  // queued, never sent
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  m_FlowControl.FramesDropped(2);
  EXPECT_TRUE(m_FlowControl.WaitForAcknowledge());
  // Never below what was acknowledged.
  m_FlowControl.FramesDropped(100);
  Frame();
  Frame();
  LogCapture log;
  Frame();
  EXPECT_FALSE(m_FlowControl.WaitForAcknowledge());
  EXPECT_TRUE(log.Contains("Transmit:4 Ack:1"));
}
