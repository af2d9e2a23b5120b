#pragma once
// A reference-counted payload for layer-5 tests that records its releases.
#include <atomic>
#include <vector>

#include "ItsviewCommSvcBuffer.h"

class L5TestPayload : public ItsviewCommSvcBuffer {
 public:
  explicit L5TestPayload(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}

  int32_t AddRef() override { return ++m_References; }
  int32_t Release() override { return --m_References; }
  const uint8_t* BufferGet() override { return m_Bytes.data(); }
  uint32_t SizeGet() override { return static_cast<uint32_t>(m_Bytes.size()); }
  int64_t CaptureTimeLastGet() override { return 0; }
  int64_t CaptureTimeFirstGet() override { return 0; }
  uint32_t CaptureCountGet() override { return 0; }

  // The test owns the object; this count shows who still holds it.
  int32_t ReferencesGet() const { return m_References; }

 private:
  std::vector<uint8_t> m_Bytes;
  std::atomic<int32_t> m_References{0};
};
