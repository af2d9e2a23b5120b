// A connection that ends releases the frame thread that waits for its
// acknowledgements, and no later frame waits for it again.
#include <gtest/gtest.h>

#include <future>

#include "L5ProtocolFlowControl.h"

namespace {

TEST(L5FlowControlClose, AWaitingFrameThreadReturnsAndLaterWaitsDoNotBlock) {
  L5ProtocolFlowControl flowControl;
  // Longer than any test may take: a wait that returns was released.
  flowControl.Configure(2, 600000);
  flowControl.TransmitCount();
  auto waiter = std::async(std::launch::async, [&] { return flowControl.WaitForAcknowledge(); });
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(50)));
  flowControl.Close();
  EXPECT_TRUE(waiter.get());
  for (int frame = 0; frame < 5; ++frame) {
    flowControl.TransmitCount();
    EXPECT_TRUE(flowControl.WaitForAcknowledge());
  }
  flowControl.Reset();
  flowControl.TransmitCount();
  EXPECT_TRUE(flowControl.WaitForAcknowledge());
}

}  // namespace
