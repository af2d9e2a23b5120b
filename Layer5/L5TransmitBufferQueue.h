#pragma once
// A message on its way out (L5TransmitOperation) and the first-in, first-out
// list of them that the transmitter drains (L5TransmitBufferQueue).
#include <cstdint>
#include <deque>
#include <vector>

#include "ItsviewCommLayer4TransportInstance.h"
#include "ItsviewCommSvcTransmitBuffer.h"
#include "PLSLockLightWeight.h"

class L5TransmitOperation {
 public:
  // Takes ownership of the buffer. frameNumber names the frame a frame message
  // belongs to (its fragments share it); other messages ignore it.
  explicit L5TransmitOperation(ItsviewCommSvcTransmitBuffer* buffer, uint64_t frameNumber = 0);
  ~L5TransmitOperation();
  L5TransmitOperation(const L5TransmitOperation&) = delete;
  L5TransmitOperation& operator=(const L5TransmitOperation&) = delete;

  // Header and payload in one send.
  bool Transmit(ItsviewCommLayer4TransportInstance* transport);
  bool IsComplete() const { return true; }
  bool IsFrame() const { return m_IsFrame; }
  uint64_t FrameNumberGet() const { return m_FrameNumber; }
  // Header and payload.
  uint64_t BytesGet() const { return uint64_t{m_Fragments[0].length} + m_Fragments[1].length; }

 private:
  ItsviewCommSvcTransmitBuffer* m_pBuffer;
  L4TransportFragment m_Fragments[2];
  uint32_t m_CountFragments;
  bool m_IsFrame = false;
  uint64_t m_FrameNumber;
};

class L5TransmitBufferQueue {
 public:
  L5TransmitBufferQueue() = default;
  virtual ~L5TransmitBufferQueue() = default;
  L5TransmitBufferQueue(const L5TransmitBufferQueue&) = delete;
  L5TransmitBufferQueue& operator=(const L5TransmitBufferQueue&) = delete;

  // Both appends refuse while the queue is closed, so that nothing lands
  // behind its last drain: false leaves the operation with the caller.
  bool Push(L5TransmitOperation* operation);
  // Appends a frame message. When the queued frame messages and it would hold
  // more than budget bytes, those of older frames go to dropped first, except
  // the messages of frame keep (one that is partly on its way out).
  bool PushFrame(L5TransmitOperation* operation, uint64_t budget, uint64_t keep,
                 std::vector<L5TransmitOperation*>& dropped);
  void Close();
  void Open();
  L5TransmitOperation* PopFront();
  void DrainAndDelete();
  void ReleaseCompleted();

 private:
  // With the lock held.
  void Removed_(const L5TransmitOperation* operation);

  PLSLockLightWeight m_Lock;
  std::deque<L5TransmitOperation*> m_Operations;
  uint64_t m_FrameBytes = 0;  // of the frame messages in the list
  bool m_Closed = false;
};
