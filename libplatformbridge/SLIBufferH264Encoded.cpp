/*
 * Owns encoded H.264 bytes in one of two ways: as a heap block that it frees, or as memory kept
 * alive by a retained sample buffer that it releases. m_bSampleBacked decides between them in
 * Drop. Moving hands over the data, the sample and the reference count and leaves the source
 * empty, so nothing is let go twice.
 */
#include <cstdlib>
#include <utility>

#include "PlatformMediaBuffers.h"
#include "SLIEncH264.h"

SLIBufferH264Encoded::SLIBufferH264Encoded(uint8_t* data, uint64_t size) : m_pData(data), m_Size(size) {}

SLIBufferH264Encoded::SLIBufferH264Encoded(uint8_t* data, uint64_t size, platform::SampleBuffer* sample)
    : m_pData(data), m_Size(size), m_SampleBuffer(sample ? sample->Retain() : nullptr), m_bSampleBacked(true) {}

SLIBufferH264Encoded::SLIBufferH264Encoded(SLIBufferH264Encoded&& other) noexcept
    : IsrvLibImgBufferEncoded(),
      m_RefCount(other.m_RefCount.exchange(0)),
      m_pData(other.m_pData),
      m_Size(other.m_Size),
      m_SampleBuffer(other.m_SampleBuffer),
      m_bSampleBacked(other.m_bSampleBacked) {
  other.m_pData = nullptr;
  other.m_Size = 0;
  other.m_SampleBuffer = nullptr;
  other.m_bSampleBacked = false;
}

SLIBufferH264Encoded& SLIBufferH264Encoded::operator=(SLIBufferH264Encoded&& other) noexcept {
  if (this == &other) return *this;
  // What this object held must go first, or the pointers overwritten below would leak.
  Drop();
  m_RefCount.store(other.m_RefCount.exchange(0));
  m_pData = std::exchange(other.m_pData, nullptr);
  m_Size = std::exchange(other.m_Size, 0);
  m_SampleBuffer = std::exchange(other.m_SampleBuffer, nullptr);
  m_bSampleBacked = std::exchange(other.m_bSampleBacked, false);
  return *this;
}

SLIBufferH264Encoded::~SLIBufferH264Encoded() { Drop(); }

void SLIBufferH264Encoded::Drop() {
  if (m_bSampleBacked) {
    if (m_SampleBuffer) m_SampleBuffer->Release();
  } else {
    free(m_pData);
  }
  m_pData = nullptr;
  m_Size = 0;
  m_SampleBuffer = nullptr;
  m_bSampleBacked = false;
}

int32_t SLIBufferH264Encoded::AddRef() { return m_RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t SLIBufferH264Encoded::Release() {
  const int32_t count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // Deletion requires an object made with new. The result is returned from the local count because
  // the members are gone by then.
  if (count <= 0) delete this;
  return count;
}
