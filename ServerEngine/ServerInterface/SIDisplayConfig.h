#pragma once
// Reads the desktop's displays and describes each one to the engine: where it
// lies on the desktop, which part of its pixel mode shows that area, its
// rotation, and the bounds of all active displays together.
#include <cstdint>
#include <vector>

#include "PLTypes.h"
#include "PlatformDisplayList.h"

class SIDisplayConfig {
 public:
  bool Query();
  // False past the last display (outputs zeroed).
  bool Enumerate(uint32_t index, uint32_t& id, _RECT& desktop, _RECT& image, int32_t& rotation);
  bool TotalBoundsGet(_RECT& total);

 private:
  // At most this many displays of each kind are seen.
  static constexpr size_t kDisplaysMax = 16;
  std::vector<platform::DisplayInfo> m_Online;
  std::vector<platform::DisplayInfo> m_Active;
};
