#pragma once
// Joins the UTF-16 halves that viewers send as separate software keys into
// whole code points, per connection; a lone half becomes U+FFFD.
#include <cstdint>
#include <map>
#include <vector>

class SEInputSurrogateJoiner {
 public:
  // The code points ready to type after this unit from source (none while a
  // high surrogate waits for its partner).
  std::vector<uint32_t> Push(const void* source, uint32_t unit);
  // Drops what a source that went away was holding.
  void Forget(const void* source);

 private:
  std::map<const void*, uint32_t> m_PendingHigh;
};
