#pragma once
// What the fuzz targets share: a check that stops the run with a message,
// trace levels on into a sink, a byte reader. Layer-5 lines are formatted and
// measured, so that the trace formatting sees the fuzzed values too; the
// layer-4 and AL families drop lines meant for a sink before formatting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "L4UtilDebug.h"
#include "L5UtilDebugTrace.h"

#define FUZZ_CHECK(condition)                                                                   \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)

inline void FuzzTraceSink(const wchar_t* line) { FUZZ_CHECK(line && std::wcslen(line) < PL_TRACE_LINE_CHARS); }

inline void FuzzTraceCommunicationOn() {
  L4UtilDebugLevelSet(~0ull, FuzzTraceSink);
  L5UtilDebugLevelSet(~0u, FuzzTraceSink);
}

// Reads little-endian values from the front of an input; zero once it is used up.
class FuzzReader {
 public:
  FuzzReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
  bool Empty() const { return m_Size == 0; }
  template <typename T>
  T Get() {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T) && m_Size > 0; ++i, ++m_Data, --m_Size)
      value |= static_cast<uint64_t>(*m_Data) << (8 * i);
    return static_cast<T>(value);
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
};
