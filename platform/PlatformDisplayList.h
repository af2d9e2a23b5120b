#pragma once
// The online and active displays of the desktop with their global bounds and
// modes (the CGGetOnlineDisplayList / CGGetActiveDisplayList / CGDisplayBounds
// family). Global coordinates are the desktop's: the main display at the
// origin, virtual displays to its right.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

struct DisplayRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct DisplayMode {
  uint32_t width = 0, height = 0;
  double refreshRate = 0;
  bool native = false;  // a mode the display prefers (its panel's own)
};

struct DisplayInfo {
  uint32_t id = 0;
  uint32_t serialNumber = 0;
  DisplayRect bounds;  // global; empty for a display that is not active
  // The current mode's size; 0 x 0 when the current mode cannot be read.
  uint32_t pixelWidth = 0, pixelHeight = 0;
  std::vector<DisplayMode> modes;
  bool main = false;
  bool hiDPI = false;
  double rotation = 0;    // degrees
  bool active = true;     // shows a part of the desktop now
  bool mirrored = false;  // shows the same area as another display
};

// The online displays: active ones first, the main display first of all.
using DisplayListProvider = std::function<std::vector<DisplayInfo>()>;

// Every display connected, shown or not. Empty when no provider is installed.
std::vector<DisplayInfo> OnlineDisplays();
// The online displays that are active, in the same order.
std::vector<DisplayInfo> ActiveDisplays();
// The active displays of a list, in its order.
std::vector<DisplayInfo> ActiveOnly(std::vector<DisplayInfo> displays);
// Installs the source of truth (the display server's registry, or a test's
// fixed list); an empty function removes it.
void ActiveDisplaysProviderSet(DisplayListProvider provider);

// Display reconfiguration notice (the system's display reconfiguration
// callback): fired after a display was added or removed or the screen layout
// changed, on the thread that noticed it. Observers should only hand the work
// to their own thread. Once removal returns, the observer is never called
// again (unless removed from inside its own call).
using DisplayReconfigurationObserver = std::function<void()>;
using DisplayReconfigurationToken = uint64_t;
// Never returns 0. Changes are watched from the first observer on.
DisplayReconfigurationToken DisplayReconfigurationObserverAdd(DisplayReconfigurationObserver observer);
void DisplayReconfigurationObserverRemove(DisplayReconfigurationToken token);
// Calls every observer once, in the order they were added.
void DisplayReconfigurationNotify();

}  // namespace platform
