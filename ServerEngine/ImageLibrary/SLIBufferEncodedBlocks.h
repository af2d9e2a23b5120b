#pragma once
// Memory blocks for encoded buffers, kept when a buffer goes so that the
// next frames' buffers reuse them instead of allocating and zero-filling a
// worst-case block per fragment. A buffer may go on any thread (a
// connection's transmitter sends its last bytes): the blocks are locked.
#include <cstdint>
#include <mutex>
#include <vector>

class SLIBufferEncodedBlocks {
 public:
  SLIBufferEncodedBlocks() = default;
  ~SLIBufferEncodedBlocks();
  SLIBufferEncodedBlocks(const SLIBufferEncodedBlocks&) = delete;
  SLIBufferEncodedBlocks& operator=(const SLIBufferEncodedBlocks&) = delete;

  // A block of at least size bytes (their content is left as it was) and
  // its capacity; null when out of memory.
  uint8_t* Take(uint32_t size, uint32_t& capacity);
  // Keeps the block for reuse, or frees it when enough are kept.
  void Give(uint8_t* block, uint32_t capacity);

 private:
  struct Block {
    uint8_t* data;
    uint32_t capacity;
  };
  std::mutex m_Lock;
  std::vector<Block> m_Kept;
  uint64_t m_KeptBytes = 0;
};
