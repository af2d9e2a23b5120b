#pragma once
// A message on its way out (L5TransmitOperation) and the first-in, first-out
// list of them that the transmitter drains (L5TransmitBufferQueue).
#include <deque>

#include "ItsviewCommLayer4TransportInstance.h"
#include "ItsviewCommSvcTransmitBuffer.h"
#include "PLSLockLightWeight.h"

class L5TransmitOperation {
 public:
  // Takes ownership of the buffer.
  explicit L5TransmitOperation(ItsviewCommSvcTransmitBuffer* buffer);
  ~L5TransmitOperation();
  L5TransmitOperation(const L5TransmitOperation&) = delete;
  L5TransmitOperation& operator=(const L5TransmitOperation&) = delete;

  // Header and payload in one send.
  bool Transmit(ItsviewCommLayer4TransportInstance* transport);
  bool IsComplete() const { return true; }

 private:
  ItsviewCommSvcTransmitBuffer* m_pBuffer;
  L4TransportFragment m_Fragments[2];
  uint32_t m_CountFragments;
};

class L5TransmitBufferQueue {
 public:
  L5TransmitBufferQueue() = default;
  virtual ~L5TransmitBufferQueue() = default;
  L5TransmitBufferQueue(const L5TransmitBufferQueue&) = delete;
  L5TransmitBufferQueue& operator=(const L5TransmitBufferQueue&) = delete;

  void Push(L5TransmitOperation* operation);
  L5TransmitOperation* PopFront();
  void DrainAndDelete();
  void ReleaseCompleted();

 private:
  PLSLockLightWeight m_Lock;
  std::deque<L5TransmitOperation*> m_Operations;
};
