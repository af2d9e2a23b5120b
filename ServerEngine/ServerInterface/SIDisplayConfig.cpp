#include "SIDisplayConfig.h"

#include <algorithm>

#include "SEUtil.h"

namespace {

_RECT RectOf(const platform::DisplayRect& bounds) {
  // Right and bottom are computed in double precision, then truncated.
  const int32_t left = static_cast<int32_t>(bounds.x);
  const int32_t top = static_cast<int32_t>(bounds.y);
  return {left, top, static_cast<int32_t>(left + bounds.width), static_cast<int32_t>(top + bounds.height)};
}

}  // namespace

bool SIDisplayConfig::Query() {
  // The desktop stand-in reports the active displays; online ones are the same set.
  std::vector<platform::DisplayInfo> displays = platform::ActiveDisplays();
  if (displays.size() > kDisplaysMax) displays.resize(kDisplaysMax);
  if (displays.empty()) {
    SIUtilDebugTrace(1, L"SIDisplayConfig::Query failed! Invalid CountDisplaysOnline:%d CountDisplaysActive:%d\n", 0,
                     0);
    m_Online.clear();
    m_Active.clear();
    return false;
  }
  m_Online = displays;
  m_Active = std::move(displays);
  return true;
}

bool SIDisplayConfig::Enumerate(uint32_t index, uint32_t& id, _RECT& desktop, _RECT& image, int32_t& rotation) {
  id = 0;
  desktop = {};
  image = {};
  rotation = 0;
  if (index >= m_Online.size()) return false;
  const platform::DisplayInfo& display = m_Online[index];
  id = display.serialNumber;
  rotation = static_cast<int32_t>(display.rotation);
  const platform::DisplayRect& bounds = display.bounds;
  if (bounds.width <= 0 || bounds.height <= 0) {
    SIUtilDebugTrace(1, L"SIDisplayConfig::Enumerate failed! CGDisplayBounds\n");
    return false;
  }
  const float modeWidth = static_cast<float>(display.pixelWidth);
  const float modeHeight = static_cast<float>(display.pixelHeight);
  // Fit the desktop area's aspect into the pixel mode.
  const float boundsRatio = static_cast<float>(bounds.width / bounds.height);
  const float modeRatio = modeWidth / modeHeight;
  float fittedWidth = 0;
  float fittedHeight = 0;
  float offsetX = 0;
  float offsetY = 0;
  if (boundsRatio > modeRatio) {
    fittedWidth = modeWidth;
    fittedHeight = modeWidth / boundsRatio;
    offsetY = (modeHeight - fittedHeight) * 0.5f;
  } else {
    fittedWidth = modeHeight * boundsRatio;
    fittedHeight = modeHeight;
    offsetX = (modeWidth - fittedWidth) * 0.5f;
  }
  if (display.pixelWidth == 0 || display.pixelHeight == 0) fittedWidth = fittedHeight = offsetX = offsetY = 0;
  desktop = RectOf(bounds);
  const int32_t left = static_cast<int32_t>(offsetX);
  const int32_t top = static_cast<int32_t>(offsetY);
  image = {left, top, static_cast<int32_t>(left + fittedWidth), static_cast<int32_t>(top + fittedHeight)};
  return true;
}

bool SIDisplayConfig::TotalBoundsGet(_RECT& total) {
  total = {};
  if (m_Active.empty()) {
    SIUtilDebugTrace(1, L"SIDisplayConfig::TotalBoundsGet failed! CGDisplayBounds\n");
    return false;
  }
  double left = m_Active[0].bounds.x;
  double top = m_Active[0].bounds.y;
  double right = left + m_Active[0].bounds.width;
  double bottom = top + m_Active[0].bounds.height;
  for (size_t i = 1; i < m_Active.size(); ++i) {
    const platform::DisplayRect& bounds = m_Active[i].bounds;
    left = std::min(left, bounds.x);
    top = std::min(top, bounds.y);
    right = std::max(right, bounds.x + bounds.width);
    bottom = std::max(bottom, bounds.y + bounds.height);
  }
  total = RectOf({left, top, right - left, bottom - top});
  return true;
}
