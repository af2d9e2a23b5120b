#pragma once
// What a connection's transmitter reports about the frame messages it carries.
#include <cstdint>

class L5TransmitFrameObserver {
 public:
  virtual ~L5TransmitFrameObserver() = default;

  // The first message of another frame was handed to the socket.
  virtual void FrameHandedOut() = 0;
  // Whole frames were dropped unsent to keep the queue within its budget.
  virtual void FramesDropped(uint32_t count) = 0;
};
