#pragma once
// Encoded image in a heap block, either its own or one lent by a set of
// reusable blocks.
#include <atomic>
#include <cstdint>
#include <memory>

#include "IsrvLibImgBufferEncoded.h"
#include "SLIBufferEncodedBlocks.h"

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
  // A block of at least size bytes from the blocks, not zero-filled (only
  // the bytes written are ever sent); it goes back there with the buffer.
  bool Create(uint32_t size, std::shared_ptr<SLIBufferEncodedBlocks> blocks);
  // Shrinks the reported size to what was written into the block.
  void SizeSet(uint32_t size) { m_Size = size; }

 private:
  std::atomic<int32_t> m_CountReferences{0};
  uint8_t* m_pData = nullptr;
  uint32_t m_Size = 0;
  uint32_t m_Owned = 0;
  std::shared_ptr<SLIBufferEncodedBlocks> m_pBlocks;  // where the block goes back
  uint32_t m_Capacity = 0;
};
