/*
 * Takes one snapshot of the displays and answers questions from it. Query fills the online and
 * active lists and computes a path for each online display, so it has to succeed before the other
 * two calls can. Enumerate reads the online list and the path at the same index, while
 * TotalBoundsGet joins the bounds of the active list. Later desktop changes are seen only after
 * another Query.
 */
#include "SIDisplayConfig.h"

#include <algorithm>

#include "SEUtil.h"

namespace {

bool BoundsNull(const platform::DisplayRect& bounds) { return bounds.width <= 0 || bounds.height <= 0; }

_RECT RectOf(const platform::DisplayRect& bounds) {
  // Right and bottom are computed in double precision, then truncated.
  const int32_t left = static_cast<int32_t>(bounds.x);
  const int32_t top = static_cast<int32_t>(bounds.y);
  // The size is added to the truncated corner: x 10.6 and width 100.5 give left 10 and right 110,
  // not 111.
  return {left, top, static_cast<int32_t>(left + bounds.width), static_cast<int32_t>(top + bounds.height)};
}

const wchar_t* RotationName(int32_t degrees) {
  switch (degrees) {
    case 0:
      return L"IDENTITY";
    case 90:
      return L"ROTATE90";
    case 180:
      return L"ROTATE180";
    case 270:
      return L"ROTATE270";
    default:
      return L"Unknown";
  }
}

}  // namespace

bool SIDisplayConfig::Query() {
  // One reading of the desktop serves both lists, so they agree.
  m_Online = platform::OnlineDisplays();
  // The active list is taken before the online list is cut, so each is limited to 16 on its own.
  m_Active = platform::ActiveOnly(m_Online);
  if (m_Online.size() > kDisplaysMax) m_Online.resize(kDisplaysMax);
  if (m_Active.size() > kDisplaysMax) m_Active.resize(kDisplaysMax);
  m_Paths.clear();
  // Both lists must hold something; on failure all three are left empty, so Enumerate and
  // TotalBoundsGet return false instead of serving older data.
  if (m_Online.empty() || m_Active.empty()) {
    SIUtilDebugTrace(SI_TRACE_FAILURE,
                     L"SIDisplayConfig::Query failed! Invalid CountDisplaysOnline:%d CountDisplaysActive:%d\n",
                     static_cast<int>(m_Online.size()), static_cast<int>(m_Active.size()));
    m_Online.clear();
    m_Active.clear();
    return false;
  }
  // Adds one path per online display in the same order, since Enumerate and TracePaths_ use one
  // index for both lists.
  for (const platform::DisplayInfo& display : m_Online) m_Paths.push_back(PathGet_(display));
  TraceModes_();
  TracePaths_();
  return true;
}

bool SIDisplayConfig::Enumerate(uint32_t index, uint32_t& id, _RECT& desktop, _RECT& image, int32_t& rotation) {
  id = 0;
  desktop = {};
  image = {};
  rotation = 0;
  if (index >= m_Online.size()) return false;
  const platform::DisplayInfo& display = m_Online[index];
  // This is the serial number, not the display.id shown in the traces.
  id = display.serialNumber;
  rotation = static_cast<int32_t>(display.rotation);
  // At this point id and rotation are already filled, unlike the false result past the end.
  if (BoundsNull(display.bounds)) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIDisplayConfig::Enumerate failed! CGDisplayBounds\n");
    return false;
  }
  desktop = RectOf(display.bounds);
  image = m_Paths[index].image;
  return true;
}

bool SIDisplayConfig::TotalBoundsGet(_RECT& total) {
  total = {};
  // The first active display starts the union, so it must have bounds; later ones without bounds
  // are skipped.
  if (m_Active.empty() || BoundsNull(m_Active[0].bounds)) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIDisplayConfig::TotalBoundsGet failed! CGDisplayBounds\n");
    return false;
  }
  double left = m_Active[0].bounds.x;
  double top = m_Active[0].bounds.y;
  double right = left + m_Active[0].bounds.width;
  double bottom = top + m_Active[0].bounds.height;
  for (size_t i = 1; i < m_Active.size(); ++i) {
    const platform::DisplayRect& bounds = m_Active[i].bounds;
    if (BoundsNull(bounds)) continue;
    left = std::min(left, bounds.x);
    top = std::min(top, bounds.y);
    right = std::max(right, bounds.x + bounds.width);
    bottom = std::max(bottom, bounds.y + bounds.height);
  }
  // A 1920 x 1080 display at (0, 0) and a 1280 x 1024 one at (-1280, 0) give left -1280, top 0,
  // right 1920, bottom 1080.
  total = RectOf({left, top, right - left, bottom - top});
  return true;
}

void SIDisplayConfig::NativeModeGet_(const platform::DisplayInfo& display, uint32_t& width, uint32_t& height) {
  width = height = 0;
  if (display.modes.empty()) {
    SIUtilDebugTrace(
        SI_TRACE_FAILURE,
        L"SIDisplayConfig::NativeModeGet_ failed! CGDisplayCopyAllDisplayModes (possibly an invalid display)\n");
    return;
  }
  for (const platform::DisplayMode& mode : display.modes) {
    if (mode.native) {
      width = mode.width;
      height = mode.height;
      return;
    }
  }
}

SIDisplayConfig::Path SIDisplayConfig::PathGet_(const platform::DisplayInfo& display) {
  Path path;
  // A display in a mirror set shows the shared area in its own panel's mode.
  if (display.mirrored) {
    NativeModeGet_(display, path.modeWidth, path.modeHeight);
  } else {
    path.modeWidth = display.pixelWidth;
    path.modeHeight = display.pixelHeight;
  }
  const platform::DisplayRect& bounds = display.bounds;
  // Guards the divisions below; the path keeps its mode size but has an empty image.
  if (BoundsNull(bounds) || path.modeWidth == 0 || path.modeHeight == 0) return path;
  // Fit the desktop area's aspect into the pixel mode.
  const double modeWidth = path.modeWidth;
  const double modeHeight = path.modeHeight;
  const float boundsRatio = static_cast<float>(bounds.width / bounds.height);
  const float modeRatio = static_cast<float>(modeWidth / modeHeight);
  float fittedWidth = 0;
  float fittedHeight = 0;
  float offsetX = 0;
  float offsetY = 0;
  // The area is wider than the mode, so it fills the width with bars above and below: 1920 x 1080
  // in a 1024 x 768 mode gives 1024 x 576 at y 96.
  if (boundsRatio > modeRatio) {
    fittedWidth = static_cast<float>(modeWidth);
    fittedHeight = static_cast<float>(modeWidth / boundsRatio);
    offsetY = static_cast<float>((modeHeight - fittedHeight) * 0.5);
  } else {
    // Here the bars are at the sides, or absent when the ratios match: 1440 x 900 in a 1920 x 1080
    // mode gives 1728 x 1080 at x 96.
    fittedWidth = static_cast<float>(modeHeight * boundsRatio);
    fittedHeight = static_cast<float>(modeHeight);
    offsetX = static_cast<float>((modeWidth - fittedWidth) * 0.5);
  }
  // The offsets are truncated to whole pixels first.
  path.image = RectOf({offsetX, offsetY, fittedWidth, fittedHeight});
  return path;
}

void SIDisplayConfig::TraceModes_() const {
  SIUtilDebugTrace(SI_TRACE_DISPLAYS,
                   L"Count Paths:%.2d------------------------------------------------------------------------------"
                   L"------\n",
                   static_cast<int>(m_Online.size()));
  for (const platform::DisplayInfo& display : m_Online) {
    SIUtilDebugTrace(SI_TRACE_DISPLAYS, L"  Id:0x%.8x active:%d primary:%d %S\n", display.id,
                     static_cast<int>(display.active), static_cast<int>(display.main),
                     RotationName(static_cast<int32_t>(display.rotation)));
    // Query still succeeds with such a display; unless it is mirrored, PathGet_ has left its image
    // empty.
    if (display.pixelWidth == 0 || display.pixelHeight == 0)
      SIUtilDebugTrace(SI_TRACE_FAILURE, L"SIDisplayConfig::TraceModes_ CGDisplayCopyDisplayMode failed! Id:0x%.8x\n",
                       display.id);
  }
}

void SIDisplayConfig::TracePaths_() const {
  for (size_t i = 0; i < m_Online.size(); ++i) {
    const platform::DisplayInfo& display = m_Online[i];
    const Path& path = m_Paths[i];
    SIUtilDebugTrace(SI_TRACE_DISPLAYS, L"  TARGET  Id:0x%.8x Dimension:(%.4d,%.4d)\n", display.id, path.modeWidth,
                     path.modeHeight);
    SIUtilDebugTrace(SI_TRACE_DISPLAYS, L"  SOURCE  Id:0x%.8x Position:(%.4d,%.4d) Dimension:(%.4d,%.4d)\n", display.id,
                     static_cast<int>(display.bounds.x), static_cast<int>(display.bounds.y),
                     static_cast<int>(display.bounds.width), static_cast<int>(display.bounds.height));
    SIUtilDebugTrace(SI_TRACE_DISPLAYS, L"  DESKTOP Id:0x%.8x Image:(%.4d,%.4d,%.4d,%.4d)\n", display.id,
                     path.image.left, path.image.top, path.image.right, path.image.bottom);
  }
}
