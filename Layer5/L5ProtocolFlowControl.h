#pragma once
// Limits how many frame messages may travel to a viewer unacknowledged.
#include <cstdint>

#include "PLSEventManualReset.h"
#include "PLSLockLightWeight.h"

class L5ProtocolFlowControl {
 public:
  L5ProtocolFlowControl();
  L5ProtocolFlowControl(const L5ProtocolFlowControl&) = delete;
  L5ProtocolFlowControl& operator=(const L5ProtocolFlowControl&) = delete;

  // Replaces the window and the acknowledge time-out where the value is not 0.
  void Configure(uint64_t window, uint32_t acknowledgeTimeoutMs);
  uint64_t WindowGet() const { return m_Window; }
  uint32_t AcknowledgeTimeoutGet() const { return m_AcknowledgeTimeoutMs; }

  void TransmitCount();
  // A counted frame reached the socket; only such frames can be acknowledged.
  void FrameHandedOut();
  // Counted frames that were dropped unsent and will never be acknowledged.
  void FramesDropped(uint32_t count);
  void Acknowledge();
  // False when no acknowledgement made room within the time-out.
  bool WaitForAcknowledge();
  void Reset();
  // The connection ends: every wait returns at once from now on.
  void Close();

 private:
  // With the lock held: opens the wait when the window has room.
  void WindowCheck_();

  int64_t m_CountTransmitted = 0;
  int64_t m_CountAcknowledged = 0;
  int64_t m_CountHandedOut = 0;
  uint64_t m_Window = 2;
  PLSLockLightWeight m_Lock;
  PLSEventManualReset m_EventAcknowledge{false};
  uint32_t m_AcknowledgeTimeoutMs = 1000;
  bool m_Closed = false;
};
