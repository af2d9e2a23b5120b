/*
 * Keeps only the newest frame, with one reference held on it, while the dirty rectangles of
 * successive frames pile up. Each insert then notifies the attached queue, if there is one.
 */
#include "QueueUpdateFrameBuffer.h"

QueueUpdateFrameBuffer::QueueUpdateFrameBuffer() { pthread_mutex_init(&m_Lock, nullptr); }

QueueUpdateFrameBuffer::~QueueUpdateFrameBuffer() {
  if (m_pPixelBufferLatest) m_pPixelBufferLatest->Release();
  pthread_mutex_destroy(&m_Lock);
}

void QueueUpdateFrameBuffer::Insert(platform::PixelBufferRef pixelBuffer, const std::vector<_RECT>& rects) {
  pthread_mutex_lock(&m_Lock);
  platform::PixelBufferRef previous = m_pPixelBufferLatest;
  m_pPixelBufferLatest = pixelBuffer ? pixelBuffer->Retain() : nullptr;
  // Rectangles of frames not yet taken stay, so skipped frames still reach the viewer.
  m_RectsDirty.insert(m_RectsDirty.end(), rects.begin(), rects.end());
  pthread_mutex_unlock(&m_Lock);
  // The new frame was retained first, so inserting the same buffer again cannot free it.
  if (previous) previous->Release();
  if (PLANotificationQueue* queue = m_pNotificationQueue.load(std::memory_order_acquire))
    queue->Submit(PLA_NOTIFICATION_PRIORITY_01);
}
