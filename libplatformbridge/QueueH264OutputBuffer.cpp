/*
 * Holds encoded outputs in arrival order under a mutex and sets an optional event after each
 * insert. Remove does not wait for an output; it returns false when the queue is empty.
 */
#include "SLIEncH264.h"

QueueH264OutputBuffer::QueueH264OutputBuffer() { pthread_mutex_init(&m_Mutex, nullptr); }

QueueH264OutputBuffer::~QueueH264OutputBuffer() {
  Clear();
  pthread_mutex_destroy(&m_Mutex);
}

void QueueH264OutputBuffer::Insert(SLIBufferH264Encoded&& buffer) {
  pthread_mutex_lock(&m_Mutex);
  m_Buffers.push_back(std::move(buffer));
  // The pointer is read under the lock but used after it, so the event must outlive an Insert
  // still running.
  PLSEventManualReset* event = m_pEventArrival;
  pthread_mutex_unlock(&m_Mutex);
  if (event) event->Set();
}

bool QueueH264OutputBuffer::Remove(SLIBufferH264Encoded* out) {
  pthread_mutex_lock(&m_Mutex);
  const bool found = !m_Buffers.empty();
  if (found) {
    *out = std::move(m_Buffers.front());
    m_Buffers.pop_front();
  }
  pthread_mutex_unlock(&m_Mutex);
  return found;
}

void QueueH264OutputBuffer::Clear() {
  // Swapping into a local lets the buffers be freed after the unlock, when dropped goes out of
  // scope.
  std::deque<SLIBufferH264Encoded> dropped;
  pthread_mutex_lock(&m_Mutex);
  dropped.swap(m_Buffers);
  pthread_mutex_unlock(&m_Mutex);
}

void QueueH264OutputBuffer::ArrivalEventSet(PLSEventManualReset* event) {
  pthread_mutex_lock(&m_Mutex);
  m_pEventArrival = event;
  pthread_mutex_unlock(&m_Mutex);
}
