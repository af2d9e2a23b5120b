#pragma once
// One encoded fragment as the communication stack sends it: the encoded
// buffer plus the capture times of the frames it shows. Each reference of the
// wrapper holds one reference of the encoded buffer; the last Release frees
// both, on whichever thread it happens.
#include <atomic>
#include <cstdint>

#include "IsrvLibImgBufferEncoded.h"
#include "ItsviewCommSvcBuffer.h"

class L5L6BufferDisplay : public ItsviewCommSvcBuffer {
 public:
  L5L6BufferDisplay(int64_t captureTimeLast, int64_t captureTimeFirst, uint32_t captureCount)
      : m_CaptureTimeLast(captureTimeLast), m_CaptureTimeFirst(captureTimeFirst), m_CaptureCount(captureCount) {}
  L5L6BufferDisplay(const L5L6BufferDisplay&) = delete;
  L5L6BufferDisplay& operator=(const L5L6BufferDisplay&) = delete;

  // Set once by the creator, before its first AddRef.
  void BufferEncodedSet(IsrvLibImgBufferEncoded* buffer) { m_pBufferEncoded.store(buffer); }

  int32_t AddRef() override;
  int32_t Release() override;
  const uint8_t* BufferGet() override;
  uint32_t SizeGet() override;
  int64_t CaptureTimeLastGet() override { return m_CaptureTimeLast; }
  int64_t CaptureTimeFirstGet() override { return m_CaptureTimeFirst; }
  uint32_t CaptureCountGet() override { return m_CaptureCount; }

 private:
  // Only Release may delete.
  ~L5L6BufferDisplay() override = default;

  std::atomic<IsrvLibImgBufferEncoded*> m_pBufferEncoded{nullptr};
  std::atomic<int64_t> m_RefCount{0};
  const int64_t m_CaptureTimeLast;
  const int64_t m_CaptureTimeFirst;
  const uint32_t m_CaptureCount;
};
