/*
 * Holds at most one high surrogate per source until that source's next unit decides whether it
 * becomes a pair or a replacement character.
 */
#include "SEInputSurrogateJoiner.h"

namespace {
constexpr uint32_t kReplacement = 0xFFFD;
bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

std::vector<uint32_t> SEInputSurrogateJoiner::Push(const void* source, uint32_t unit) {
  std::vector<uint32_t> ready;
  auto pending = m_PendingHigh.find(source);
  if (IsLow(unit) && pending != m_PendingHigh.end()) {
    // 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    ready.push_back(0x10000 + ((pending->second - 0xD800) << 10) + (unit - 0xDC00));
    m_PendingHigh.erase(pending);
    return ready;
  }
  // The unpaired half goes out first, so one call can return two code points.
  if (pending != m_PendingHigh.end()) {
    ready.push_back(kReplacement);
    m_PendingHigh.erase(pending);
  }
  if (IsHigh(unit))
    m_PendingHigh[source] = unit;
  else
    ready.push_back(IsLow(unit) ? kReplacement : unit);
  return ready;
}

void SEInputSurrogateJoiner::Forget(const void* source) { m_PendingHigh.erase(source); }
