#pragma once
// Hand-off of captured frames from the capture callbacks of the platform
// library to a monitor thread of the engine, which embeds the record, attaches
// its queue and takes frames out of it.
#include <atomic>
#include <pthread.h>
#include <vector>

#include "PLANotificationQueue.h"
#include "PLRect.h"
#include "PlatformMediaBuffers.h"

struct QueueUpdateFrameBuffer {
  QueueUpdateFrameBuffer();
  ~QueueUpdateFrameBuffer();  // releases a buffer still held
  QueueUpdateFrameBuffer(const QueueUpdateFrameBuffer&) = delete;
  QueueUpdateFrameBuffer& operator=(const QueueUpdateFrameBuffer&) = delete;

  // Keeps the newest buffer (retained; the one it replaces is released),
  // appends the rectangles, and notifies the attached queue.
  void Insert(platform::PixelBufferRef pixelBuffer, const std::vector<_RECT>& rects);

  pthread_mutex_t m_Lock;                                            // guards the next two fields
  platform::PixelBufferRef m_pPixelBufferLatest = nullptr;           // one retain held
  std::vector<_RECT> m_RectsDirty;                                   // accumulated since the last take
  std::atomic<PLANotificationQueue*> m_pNotificationQueue{nullptr};  // read without m_Lock
};
