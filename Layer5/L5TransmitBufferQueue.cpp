#include "L5TransmitBufferQueue.h"

#include <algorithm>
#include <mutex>

#include "L5UtilDebugTrace.h"

L5TransmitOperation::L5TransmitOperation(ItsviewCommSvcTransmitBuffer* buffer)
    : m_pBuffer(buffer), m_Fragments{}, m_CountFragments(0) {
  const int32_t count = m_pBuffer ? std::clamp(m_pBuffer->FragmentCountGet(), 0, 2) : 0;
  for (int32_t index = 0; index < count; ++index) {
    const uint8_t* data = m_pBuffer->FragmentGet(index, m_Fragments[index].length);
    m_Fragments[index].data = data;
  }
  m_CountFragments = static_cast<uint32_t>(count);
}

L5TransmitOperation::~L5TransmitOperation() { delete m_pBuffer; }

bool L5TransmitOperation::Transmit(ItsviewCommLayer4TransportInstance* transport) {
  if (transport && transport->SendSynchronous(m_Fragments, m_CountFragments)) return true;
  L5UtilDebugTrace(L5_TRACE_FAILURE, L"L5TransmitOperation::Transmit failed! Synchronous:%d\n", 1);
  return false;
}

void L5TransmitBufferQueue::Push(L5TransmitOperation* operation) {
  std::lock_guard guard(m_Lock);
  m_Operations.push_back(operation);
}

L5TransmitOperation* L5TransmitBufferQueue::PopFront() {
  std::lock_guard guard(m_Lock);
  if (m_Operations.empty()) return nullptr;
  L5TransmitOperation* operation = m_Operations.front();
  m_Operations.pop_front();
  return operation;
}

void L5TransmitBufferQueue::DrainAndDelete() {
  while (L5TransmitOperation* operation = PopFront()) delete operation;
}

void L5TransmitBufferQueue::ReleaseCompleted() {
  std::deque<L5TransmitOperation*> completed;
  {
    std::lock_guard guard(m_Lock);
    const auto pending = std::stable_partition(m_Operations.begin(), m_Operations.end(),
                                               [](const L5TransmitOperation* operation) {
                                                 return !operation->IsComplete();
                                               });
    completed.assign(pending, m_Operations.end());
    m_Operations.erase(pending, m_Operations.end());
  }
  for (L5TransmitOperation* operation : completed) delete operation;
}
