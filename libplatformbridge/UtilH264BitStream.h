#pragma once
// Bit-level reading and writing of H.264 RBSP payloads (most significant bit
// first, Exp-Golomb codes), and removal / insertion of emulation prevention.
#include <cstddef>
#include <cstdint>
#include <vector>

// Reads bits from an unescaped payload. Reading past the end sets the failure
// flag and yields zeros, so a parse can run to completion and be checked once.
class H264BitReader {
 public:
  H264BitReader(const uint8_t* data, size_t size) : m_Data(data), m_Bits(size * 8) {}
  uint32_t Bits(unsigned count);
  uint64_t Ue();
  int64_t Se();
  bool Failed() const { return m_Failed; }
  size_t Position() const { return m_Position; }
  // Bit position of the rbsp_stop_one_bit (the last 1 bit), or the payload
  // size in bits when there is none.
  size_t StopBitPosition() const;

 private:
  const uint8_t* m_Data;
  size_t m_Bits;
  size_t m_Position = 0;
  bool m_Failed = false;
};

class H264BitWriter {
 public:
  void Bits(uint64_t value, unsigned count);
  void Ue(uint64_t value);
  void Se(int64_t value);
  // rbsp_trailing_bits: a 1 bit, then zeros to the byte boundary.
  void TrailingBits();
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
  unsigned m_Used = 8;  // bits used in the last byte
};

// Drops every 0x03 that follows two zero bytes.
std::vector<uint8_t> H264EmulationPreventionRemove(const uint8_t* data, size_t size);
// Puts a 0x03 in front of any byte 0x00..0x03 that follows two zero bytes.
std::vector<uint8_t> H264EmulationPreventionInsert(const std::vector<uint8_t>& rbsp);
