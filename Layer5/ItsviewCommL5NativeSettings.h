#pragma once
// The layer-5 constants every connection works with.
#include <cstdint>

class ItsviewCommL5NativeSettings {
 public:
  virtual ~ItsviewCommL5NativeSettings() = default;

  virtual void ReservedA() = 0;
  virtual void ReservedB() = 0;
  // Frames that may be unacknowledged before a flow-control wait blocks.
  virtual int32_t FlowControlWindowGet() = 0;
  virtual void ReservedC() = 0;
  // Longest acknowledge wait in milliseconds.
  virtual int32_t FlowControlTimeoutGet() = 0;
  virtual void ReservedD() = 0;
  // Transmitter idle time in milliseconds before it sends a ping.
  virtual int32_t PingIntervalGet() = 0;
  virtual void ReservedE() = 0;
  // Connection-reset timer period in milliseconds.
  virtual int32_t ConnectionTimerPeriodGet() = 0;
  virtual void ReservedF() = 0;
  // Viewer inactivity time-out in milliseconds.
  virtual int32_t ConnectionTimeoutGet() = 0;
  // The clock the connection-reset timer measures inactivity on, in
  // milliseconds cut to 32 bits; null for the steady clock.
  using ClockMsGet = uint32_t (*)();
  virtual ClockMsGet ConnectionClockGet() = 0;
};
