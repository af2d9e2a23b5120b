/*
 * Buffers circulate between a free list and their users through a return hook: Create puts them in
 * by releasing them, Take removes one, and the last release calls Return_. The lock guards the
 * list and the waiting flag, while the eventfd carries the wake-up out to a poller.
 */
#include "CaptureBufferPool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

CaptureBufferPool::CaptureBufferPool() : m_Wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CaptureBufferPool::~CaptureBufferPool() {
  // Each comes back once more and, with the pool gone, is freed.
  for (PixelBuffer* buffer : m_Free) {
    buffer->ResetForReuse();
    buffer->Release();
  }
  if (m_Wake >= 0) close(m_Wake);
}

std::shared_ptr<CaptureBufferPool> CaptureBufferPool::Create(uint32_t count, uint32_t width, uint32_t height) {
  std::shared_ptr<CaptureBufferPool> pool(new CaptureBufferPool());
  if (pool->m_Wake < 0) return nullptr;
  // A weak reference, so buffers still out do not keep the pool alive; once it has expired the
  // hook returns false.
  const std::weak_ptr<CaptureBufferPool> owner = pool;
  for (uint32_t i = 0; i < count; ++i) {
    PixelBuffer* buffer = PixelBuffer::Create(width, height, kPixelFormat32BGRA);
    if (!buffer) return nullptr;
    buffer->SetReturnHook([owner](PixelBuffer* returned) {
      const std::shared_ptr<CaptureBufferPool> live = owner.lock();
      return live && live->Return_(returned);
    });
    buffer->Release();  // into the free list
  }
  return pool;
}

PixelBuffer* CaptureBufferPool::Take(const PixelBuffer* preferred) {
  std::lock_guard guard(m_Lock);
  m_Waiting = m_Free.empty();
  if (m_Waiting) return nullptr;
  // The preferred pointer is only compared, never dereferenced; without a match the most recently
  // returned buffer is taken.
  auto it = std::find(m_Free.begin(), m_Free.end(), preferred);
  if (it == m_Free.end()) it = m_Free.end() - 1;
  PixelBuffer* buffer = *it;
  m_Free.erase(it);
  buffer->ResetForReuse();
  return buffer;
}

void CaptureBufferPool::WakeClear() {
  uint64_t count = 0;
  if (read(m_Wake, &count, sizeof(count)) < 0) {
    // Nothing came back since the last clear.
  }
}

bool CaptureBufferPool::Return_(PixelBuffer* buffer) {
  {
    std::lock_guard guard(m_Lock);
    m_Free.push_back(buffer);
    if (!m_Waiting) return true;
    // Cleared under the lock, so several returns after one failed Take write only once.
    m_Waiting = false;
  }
  const uint64_t one = 1;
  if (write(m_Wake, &one, sizeof(one)) < 0) {
    // The counter is already far from zero: the capture wakes anyway.
  }
  return true;
}

}  // namespace platform
