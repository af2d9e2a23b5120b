#include "SLIBufferEncodedBlocks.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The buffers of a few frames in flight; beyond that blocks are freed.
constexpr size_t kBlocksKept = 12;
constexpr uint64_t kBytesKept = 64u << 20;
// Capacities in steps, so that fragments of about the same size share blocks.
constexpr uint32_t kCapacityStep = 64u << 10;

}  // namespace

SLIBufferEncodedBlocks::~SLIBufferEncodedBlocks() {
  for (const Block& block : m_Kept) free(block.data);
}

uint8_t* SLIBufferEncodedBlocks::Take(uint32_t size, uint32_t& capacity) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The smallest kept block that is large enough.
    auto best = m_Kept.end();
    for (auto it = m_Kept.begin(); it != m_Kept.end(); ++it)
      if (it->capacity >= size && (best == m_Kept.end() || it->capacity < best->capacity)) best = it;
    if (best != m_Kept.end()) {
      const Block block = *best;
      m_Kept.erase(best);
      m_KeptBytes -= block.capacity;
      capacity = block.capacity;
      return block.data;
    }
  }
  const uint64_t rounded = (uint64_t{size ? size : 1} + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
  capacity = static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX));
  if (capacity < size) capacity = size;
  return static_cast<uint8_t*>(malloc(capacity));
}

void SLIBufferEncodedBlocks::Give(uint8_t* block, uint32_t capacity) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Kept.size() < kBlocksKept && m_KeptBytes + capacity <= kBytesKept) {
      m_Kept.push_back({block, capacity});
      m_KeptBytes += capacity;
      return;
    }
  }
  free(block);
}
