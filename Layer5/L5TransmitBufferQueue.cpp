/*
 * Wraps a message as a sendable operation and keeps operations in a locked first-in, first-out
 * queue. The queue tracks the bytes of its frame messages, which lets a new frame push out older
 * ones once a budget is exceeded. Whoever takes an operation out, or has one refused, must delete
 * it.
 */
#include "L5TransmitBufferQueue.h"

#include <algorithm>
#include <mutex>

#include "L5UtilDebugTrace.h"
#include "SmplHeader.h"

L5TransmitOperation::L5TransmitOperation(ItsviewCommSvcTransmitBuffer* buffer, uint64_t frameNumber)
    : m_pBuffer(buffer), m_Fragments{}, m_CountFragments(0), m_FrameNumber(frameNumber) {
  // Clamped to the two fragments an operation handles, header and payload; a null buffer gives
  // none.
  const int32_t count = m_pBuffer ? std::clamp(m_pBuffer->FragmentCountGet(), 0, 2) : 0;
  for (int32_t index = 0; index < count; ++index) {
    // The fragments point into the buffer's memory, which is why the operation owns the buffer and
    // deletes it only with itself.
    const uint8_t* data = m_pBuffer->FragmentGet(index, m_Fragments[index].length);
    m_Fragments[index].data = data;
  }
  m_CountFragments = static_cast<uint32_t>(count);
  if (count > 0 && m_Fragments[0].length == SMPL_HEADER_SIZE) {
    SmplHeader header;
    std::copy(m_Fragments[0].data, m_Fragments[0].data + SMPL_HEADER_SIZE, header.Bytes);
    m_IsFrame = header.HeaderTypeGet() == PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_DISPLAY_FRAMEBUFFER;
  }
}

L5TransmitOperation::~L5TransmitOperation() { delete m_pBuffer; }

bool L5TransmitOperation::Transmit(ItsviewCommLayer4TransportInstance* transport) {
  if (transport && transport->SendSynchronous(m_Fragments, m_CountFragments)) return true;
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5TransmitOperation::Transmit failed! Synchronous:%d\n", 1);
  return false;
}

// Called with the lock held for each operation that leaves, so that m_FrameBytes stays the sum
// over the queued frame messages.
void L5TransmitBufferQueue::Removed_(const L5TransmitOperation* operation) {
  if (operation->IsFrame()) m_FrameBytes -= operation->BytesGet();
}

bool L5TransmitBufferQueue::Push(L5TransmitOperation* operation) {
  std::lock_guard guard(m_Lock);
  if (m_Closed) return false;
  m_Operations.push_back(operation);
  if (operation->IsFrame()) m_FrameBytes += operation->BytesGet();
  return true;
}

// Makes room by dropping whole older frames, then queues the message even if the total is still
// above the budget. With a budget of 16 MiB, 15 MiB queued for frames 7 and 8, keep 7 and a 2 MiB
// message of frame 9, frame 8 is dropped and 7 stays.
bool L5TransmitBufferQueue::PushFrame(L5TransmitOperation* operation, uint64_t budget, uint64_t keep,
                                      std::vector<L5TransmitOperation*>& dropped) {
  std::lock_guard guard(m_Lock);
  if (m_Closed) return false;
  if (m_FrameBytes + operation->BytesGet() > budget) {
    const uint64_t newest = operation->FrameNumberGet();
    const auto kept = std::stable_partition(m_Operations.begin(), m_Operations.end(), [&](const auto* queued) {
      // Messages of the new frame queued earlier have an equal number and stay, so it is not cut
      // apart.
      return !queued->IsFrame() || queued->FrameNumberGet() >= newest || queued->FrameNumberGet() == keep;
    });
    for (auto it = kept; it != m_Operations.end(); ++it) {
      Removed_(*it);
      // Handed to the caller, who deletes them outside this lock; their order is kept, so messages
      // of one frame remain neighbours.
      dropped.push_back(*it);
    }
    m_Operations.erase(kept, m_Operations.end());
  }
  m_Operations.push_back(operation);
  m_FrameBytes += operation->BytesGet();
  return true;
}

void L5TransmitBufferQueue::Close() {
  std::lock_guard guard(m_Lock);
  m_Closed = true;
}

void L5TransmitBufferQueue::Open() {
  std::lock_guard guard(m_Lock);
  m_Closed = false;
}

L5TransmitOperation* L5TransmitBufferQueue::PopFront() {
  std::lock_guard guard(m_Lock);
  if (m_Operations.empty()) return nullptr;
  L5TransmitOperation* operation = m_Operations.front();
  m_Operations.pop_front();
  Removed_(operation);
  return operation;
}

// Stops at the first moment the queue is empty; only a closed queue is sure to stay so.
void L5TransmitBufferQueue::DrainAndDelete() {
  while (L5TransmitOperation* operation = PopFront()) delete operation;
}

void L5TransmitBufferQueue::ReleaseCompleted() {
  std::deque<L5TransmitOperation*> completed;
  {
    std::lock_guard guard(m_Lock);
    // Stable, so that operations still pending keep their order.
    const auto pending = std::stable_partition(m_Operations.begin(), m_Operations.end(),
                                               [](const L5TransmitOperation* operation) {
                                                 return !operation->IsComplete();
                                               });
    for (auto it = pending; it != m_Operations.end(); ++it) Removed_(*it);
    completed.assign(pending, m_Operations.end());
    m_Operations.erase(pending, m_Operations.end());
  }
  // Deleted after the lock is released, so freeing buffers does not hold up a Push.
  for (L5TransmitOperation* operation : completed) delete operation;
}
