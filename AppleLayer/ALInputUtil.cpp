/*
 * Maps a viewer's pointer position to a desktop pixel in three steps: scale it from client space,
 * clamp it into the target rectangle, then project it onto the source rectangle according to the
 * rotation. CoordinatesValidate must have accepted the geometry first, because the mapping divides
 * by the client and target sizes without checking them again. Intermediate values are 64-bit and
 * are saturated when they return to 32 bits.
 */
#include "ALInputUtil.h"

#include <algorithm>

#include "ALUtilDebugTrace.h"

namespace {

// Both comparisons are strict, so empty, inverted and default all-zero rectangles are invalid.
bool RectValid(const _RECT& rect) { return rect.left < rect.right && rect.top < rect.bottom; }

int32_t ToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Pulls a scaled coordinate into [low, high); the edge itself belongs to the
// neighbouring area.
int64_t TargetClamp(int64_t value, int32_t low, int32_t high, const wchar_t* line) {
  // A value equal to low passes unchanged, while one below it lands on low + 1. With low 0 and
  // high 1920, -5 becomes 1 and 1920 becomes 1919.
  int64_t clamped = value;
  if (value < low)
    clamped = static_cast<int64_t>(low) + 1;
  else if (value >= high)
    clamped = static_cast<int64_t>(high) - 1;
  if (clamped != value) ALUtilDebugTrace(AL_TRACE_FAILURE, line, ToInt32(value), ToInt32(clamped));
  return clamped;
}

// offset = part * extent / whole, counted from the far edge when reversed;
// kept inside [0, extent) so the point stays on its own monitor.
int64_t AxisMap(int64_t part, int64_t whole, int64_t extent, bool reversed) {
  // With part 480, whole 1920 and extent 3840, scaled is 960, or 2880 when reversed. Reversed part
  // 0 gives 3840, one past the end, which the clamp turns into 3839. whole must not be 0 and
  // extent must be at least 1.
  const int64_t scaled = part * extent / whole;
  const int64_t offset = reversed ? extent - scaled : scaled;
  return std::clamp<int64_t>(offset, 0, extent - 1);
}

}  // namespace

// Stops at the first bad value. The display size is tested before the desktop rectangle because it
// is used to rebuild that rectangle, which is repaired rather than refused.
bool ALInputUtil::CoordinatesValidate(ALInputGeometry& g) {
  if (g.displayWidth < 1 || g.displayHeight < 1) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALInputUtil::CoordinatesValidate failed! DisplayResolution %d;%d\n",
                     g.displayWidth, g.displayHeight);
    return false;
  }
  if (g.clientWidth < 1 || g.clientHeight < 1) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALInputUtil::CoordinatesValidate failed! Client %d;%d\n", g.clientWidth,
                     g.clientHeight);
    return false;
  }
  if (!RectValid(g.source)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALInputUtil::CoordinatesValidate failed! Invalid Source\n");
    return false;
  }
  if (!RectValid(g.target)) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALInputUtil::CoordinatesValidate failed! Invalid Target\n");
    return false;
  }
  if (!RectValid(g.desktop)) {
    g.desktop.right = g.desktop.left + g.displayWidth;
    g.desktop.bottom = g.desktop.top + g.displayHeight;
    ALUtilDebugTrace(AL_TRACE_DESKTOP_ADJUSTED,
                     L"ALInputUtil::CoordinatesValidate DesktopRectangleAllInclusive adjusted to %d;%d\n",
                     g.displayWidth, g.displayHeight);
  }
  ALUtilDebugTrace(AL_TRACE_GEOMETRY,
                   L"DISPLAY %d x %d  DESKTOP %d;%d;%d;%d | Source:%d;%d;%d;%d | Target:%d;%d;%d;%d  CLIENT %d x %d\n",
                   g.displayWidth, g.displayHeight, g.desktop.left, g.desktop.top, g.desktop.right, g.desktop.bottom,
                   g.source.left, g.source.top, g.source.right, g.source.bottom, g.target.left, g.target.top,
                   g.target.right, g.target.bottom, g.clientWidth, g.clientHeight);
  return true;
}

void ALInputUtil::MouseCoordinatesMapToDesktop(int32_t x, int32_t y, const ALInputGeometry& g, int32_t& X, int32_t& Y) {
  // 64-bit products: viewer coordinates times desktop sizes overflow 32 bits.
  int64_t xs = static_cast<int64_t>(x) * g.target.right / g.clientWidth;
  // The client size corresponds to target.right and target.bottom, not to the target's width and
  // height, so the left and top offsets are subtracted afterwards. For example, x 500 of
  // clientWidth 1000 with target 200 to 1200 gives 600, hence u 400; with a source 2000 wide
  // starting at 1920, dx is 800 and X is 2720.
  int64_t ys = static_cast<int64_t>(y) * g.target.bottom / g.clientHeight;
  xs = TargetClamp(xs, g.target.left, g.target.right,
                   L"ALInputUtil::MouseCoordinatesMapToDesktop failed! PrivateInputXIsOnValidArea From:%d To:%d\n");
  ys = TargetClamp(ys, g.target.top, g.target.bottom,
                   L"ALInputUtil::MouseCoordinatesMapToDesktop failed! PrivateInputYIsOnValidArea From:%d To:%d\n");
  const int64_t u = xs - g.target.left;
  const int64_t v = ys - g.target.top;
  const int64_t tw = static_cast<int64_t>(g.target.right) - g.target.left;
  const int64_t th = static_cast<int64_t>(g.target.bottom) - g.target.top;
  const int64_t sw = static_cast<int64_t>(g.source.right) - g.source.left;
  const int64_t sh = static_cast<int64_t>(g.source.bottom) - g.source.top;
  int64_t dx = 0;
  int64_t dy = 0;
  switch (g.rotation) {
    case 0:
      dx = AxisMap(u, tw, sw, false);
      dy = AxisMap(v, th, sh, false);
      break;
    case 90:
      // A quarter turn swaps the axes: the viewer's vertical position drives dx and the horizontal
      // one drives dy. At 90 the viewer's top left corner (u 0, v 0) reaches the top right pixel
      // of the source; at 270 it reaches the bottom left.
      dx = AxisMap(v, th, sh, true);
      dy = AxisMap(u, tw, sw, false);
      break;
    case 180:
      dx = AxisMap(u, tw, sw, true);
      dy = AxisMap(v, th, sh, true);
      break;
    case 270:
      dx = AxisMap(v, th, sh, false);
      dy = AxisMap(u, tw, sw, true);
      break;
    default:
      // An unknown rotation leaves both offsets at 0, so the point lands on the top left corner of
      // the source.
      ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALInputUtil::MouseCoordinatesMapToDesktop failed! rotation:%d\n",
                       g.rotation);
      break;
  }
  X = ToInt32(g.source.left + dx);
  Y = ToInt32(g.source.top + dy);
}
