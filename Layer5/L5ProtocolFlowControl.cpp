/*
 * Paces frame messages to one viewer by counting frames transmitted, handed to the socket and
 * acknowledged, with one event that a sender waits on. TransmitCount shuts the event when the
 * window is full; Acknowledge and FramesDropped open it again through WindowCheck_. The counts
 * change under m_Lock, and Close leaves the event open for good.
 */
#include "L5ProtocolFlowControl.h"

#include <algorithm>
#include <mutex>

#include "L5UtilDebugTrace.h"

L5ProtocolFlowControl::L5ProtocolFlowControl() = default;

void L5ProtocolFlowControl::Configure(uint64_t window, uint32_t acknowledgeTimeoutMs) {
  if (window != 0) m_Window = window;
  if (acknowledgeTimeoutMs != 0) m_AcknowledgeTimeoutMs = acknowledgeTimeoutMs;
}

void L5ProtocolFlowControl::TransmitCount() {
  std::lock_guard guard(m_Lock);
  ++m_CountTransmitted;
  // With a window of 2, the second unacknowledged frame shuts the event. With 3 sent, the first
  // acknowledgement reopens it, since 3 <= 1 + 2.
  if (!m_Closed &&
      static_cast<uint64_t>(m_CountTransmitted) >= m_Window + static_cast<uint64_t>(m_CountAcknowledged))
    m_EventAcknowledge.Reset();
}

void L5ProtocolFlowControl::FrameHandedOut() {
  std::lock_guard guard(m_Lock);
  ++m_CountHandedOut;
}

void L5ProtocolFlowControl::FramesDropped(uint32_t count) {
  std::lock_guard guard(m_Lock);
  // Dropping 5 of 3 transmitted with 1 acknowledged gives 1, not -2, which as an unsigned value
  // would look like a full window.
  m_CountTransmitted = std::max(m_CountTransmitted - static_cast<int64_t>(count), m_CountAcknowledged);
  WindowCheck_();
}

void L5ProtocolFlowControl::Acknowledge() {
  std::lock_guard guard(m_Lock);
  // An acknowledgement for a frame never counted (a viewer acknowledging each
  // fragment message), or for one still in the server's queue (a viewer that
  // acknowledges without reading), must not build up credit that switches
  // pacing off.
  if (m_CountAcknowledged >= std::min(m_CountTransmitted, m_CountHandedOut)) return;
  ++m_CountAcknowledged;
  WindowCheck_();
}

void L5ProtocolFlowControl::WindowCheck_() {
  if (static_cast<uint64_t>(m_CountTransmitted) <= static_cast<uint64_t>(m_CountAcknowledged) + m_Window)
    m_EventAcknowledge.Set();
}

bool L5ProtocolFlowControl::WaitForAcknowledge() {
  if (m_EventAcknowledge.Wait(m_AcknowledgeTimeoutMs) == PLS_WAIT_OBJECT_0) return true;
  std::lock_guard guard(m_Lock);
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5ProtocolFlowControl::WaitForAcknowledge failed! Transmit:%lld Ack:%lld\n",
                   static_cast<long long>(m_CountTransmitted), static_cast<long long>(m_CountAcknowledged));
  return false;
}

void L5ProtocolFlowControl::Reset() {
  std::lock_guard guard(m_Lock);
  m_CountTransmitted = 0;
  m_CountAcknowledged = 0;
  m_CountHandedOut = 0;
  // After Close the event stays set, so a late Reset cannot make a waiter sit out the time-out.
  if (!m_Closed) m_EventAcknowledge.Reset();
}

void L5ProtocolFlowControl::Close() {
  std::lock_guard guard(m_Lock);
  m_Closed = true;
  m_EventAcknowledge.Set();
}
