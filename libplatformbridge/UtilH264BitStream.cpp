/*
 * Reads and writes bit fields and Exp-Golomb codes, and converts between escaped and raw payloads.
 * The reader works on unescaped bytes and keeps a sticky failure flag; the writer's bytes need
 * TrailingBits and then escaping before they form a unit.
 */
#include "UtilH264BitStream.h"

uint32_t H264BitReader::Bits(unsigned count) {
  uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t bit = 0;
    if (m_Position < m_Bits)
      bit = (m_Data[m_Position / 8] >> (7 - m_Position % 8)) & 1;
    else
      m_Failed = true;
    // Advances even past the end, so Position() can exceed the payload once Failed() is true.
    ++m_Position;
    value = (value << 1) | bit;
  }
  return value;
}

uint64_t H264BitReader::Ue() {
  unsigned zeros = 0;
  while (Bits(1) == 0) {
    // A valid code never has more than 32 leading zeros; also stops at the end.
    if (m_Failed || ++zeros > 32) {
      m_Failed = true;
      return 0;
    }
  }
  uint64_t suffix = 0;
  for (unsigned i = 0; i < zeros; ++i) suffix = (suffix << 1) | Bits(1);
  // Bits 00101 have two zeros and suffix 1, giving 3 + 1 = 4. With 32 zeros the value can exceed
  // 32 bits.
  return ((uint64_t{1} << zeros) - 1) + suffix;
}

int64_t H264BitReader::Se() {
  const uint64_t k = Ue();
  // Odd codes are positive and even ones negative or zero: 3 gives 2, 4 gives -2.
  return (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
}

size_t H264BitReader::StopBitPosition() const {
  for (size_t byte = m_Bits / 8; byte-- > 0;) {
    const uint8_t b = m_Data[byte];
    if (b == 0) continue;
    unsigned trailing = 0;
    while (((b >> trailing) & 1) == 0) ++trailing;
    return byte * 8 + 7 - trailing;
  }
  return m_Bits;
}

void H264BitWriter::Bits(uint64_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    // m_Used starts at 8, so the first bit creates the first byte before back() is used.
    if (m_Used == 8) {
      m_Bytes.push_back(0);
      m_Used = 0;
    }
    m_Bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - m_Used));
    ++m_Used;
  }
}

void H264BitWriter::Ue(uint64_t value) {
  // For 4 the code is 5, binary 101, written after two zeros as 00101.
  const uint64_t code = value + 1;
  unsigned length = 0;
  while ((code >> length) > 1) ++length;
  Bits(0, length);
  Bits(code, length + 1);
}

void H264BitWriter::Se(int64_t value) {
  Ue(value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * static_cast<uint64_t>(-value));
}

void H264BitWriter::TrailingBits() {
  Bits(1, 1);
  if (m_Used != 8) Bits(0, 8 - m_Used);
}

std::vector<uint8_t> H264EmulationPreventionRemove(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  unsigned zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 0x03) {
      // Restarting the count lets 00 00 03 00 00 03 lose both 03 bytes.
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

std::vector<uint8_t> H264EmulationPreventionInsert(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  out.reserve(rbsp.size() + rbsp.size() / 2 + 1);
  unsigned zeros = 0;
  for (const uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 0x03) {
      out.push_back(0x03);
      // The inserted byte breaks the run: five zero bytes become 00 00 03 00 00 03 00.
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}
