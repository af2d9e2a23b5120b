#pragma once
// Encoded image in a heap block, or pointing at memory it does not own.
#include <atomic>
#include <cstdint>

#include "IsrvLibImgBufferEncoded.h"

class SLIBufferEncoded : public IsrvLibImgBufferEncoded {
 public:
  SLIBufferEncoded() = default;
  ~SLIBufferEncoded() override;
  SLIBufferEncoded(const SLIBufferEncoded&) = delete;
  SLIBufferEncoded& operator=(const SLIBufferEncoded&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  uint8_t* BufferGet() override { return m_pData; }
  uint32_t SizeGet() override { return m_Size; }

  // A zero-filled block of size bytes, owned by the buffer.
  bool Create(uint32_t size);
  // Shrinks the reported size to what was written into the block.
  void SizeSet(uint32_t size) { m_Size = size; }

 private:
  std::atomic<int32_t> m_CountReferences{0};
  uint8_t* m_pData = nullptr;
  uint32_t m_Size = 0;
  uint32_t m_Owned = 0;
};
