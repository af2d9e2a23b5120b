/*
 * Counts references to an encoded image and owns its bytes. When the last reference goes, the
 * destructor gives the block back to the blocks that lent it, or to the heap. The count starts at
 * zero, so a creator calls AddRef before passing the buffer on.
 */
#include "SLIBufferEncoded.h"

#include <cstdlib>

#include "PLTrace.h"

SLIBufferEncoded::~SLIBufferEncoded() {
  if (m_Owned != 1) return;
  if (m_pBlocks)
    m_pBlocks->Give(m_pData, m_Capacity);
  else
    free(m_pData);
}

int32_t SLIBufferEncoded::AddRef() { return m_CountReferences.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t SLIBufferEncoded::Release() {
  const int32_t count = m_CountReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count <= 0) delete this;
  return count;
}

bool SLIBufferEncoded::Create(uint32_t size) {
  // calloc(0) may return null, which would read as out of memory.
  m_pData = static_cast<uint8_t*>(calloc(size ? size : 1, 1));
  if (!m_pData) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferEncoded::Create failed! no memory\n");
    return false;
  }
  m_Size = size;
  m_Owned = 1;
  return true;
}

bool SLIBufferEncoded::Create(uint32_t size, std::shared_ptr<SLIBufferEncodedBlocks> blocks) {
  if (!blocks) return Create(size);
  m_pData = blocks->Take(size, m_Capacity);
  if (!m_pData) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferEncoded::Create failed! no memory\n");
    return false;
  }
  m_pBlocks = std::move(blocks);
  m_Size = size;
  m_Owned = 1;
  return true;
}
