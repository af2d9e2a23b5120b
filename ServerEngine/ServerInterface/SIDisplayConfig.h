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
  // Describes the online display at index. False past the last one (outputs
  // zeroed) and for a display without bounds.
  bool Enumerate(uint32_t index, uint32_t& id, _RECT& desktop, _RECT& image, int32_t& rotation);
  // The union of the active displays' bounds.
  bool TotalBoundsGet(_RECT& total);

 private:
  // Which part of a display's pixel mode shows its desktop area.
  struct Path {
    uint32_t modeWidth = 0, modeHeight = 0;
    _RECT image{};
  };

  // The display's first native mode; 0 x 0 when it has none.
  static void NativeModeGet_(const platform::DisplayInfo& display, uint32_t& width, uint32_t& height);
  static Path PathGet_(const platform::DisplayInfo& display);
  void TraceModes_() const;
  void TracePaths_() const;

  // At most this many displays of each kind are seen.
  static constexpr size_t kDisplaysMax = 16;
  std::vector<platform::DisplayInfo> m_Online;
  std::vector<platform::DisplayInfo> m_Active;
  std::vector<Path> m_Paths;  // one per online display
};
