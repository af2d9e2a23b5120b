#pragma once
// The active displays of the desktop with their global bounds (the
// CGGetActiveDisplayList / CGDisplayBounds family). Global coordinates are the
// desktop's: the main display at the origin, virtual displays to its right.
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
};

struct DisplayInfo {
  uint32_t id = 0;
  uint32_t serialNumber = 0;
  DisplayRect bounds;  // global
  uint32_t pixelWidth = 0, pixelHeight = 0;
  std::vector<DisplayMode> modes;
  bool main = false;
  bool hiDPI = false;
  double rotation = 0;  // degrees
};

using DisplayListProvider = std::function<std::vector<DisplayInfo>()>;

// Active displays, main display first. Empty when no provider is installed.
std::vector<DisplayInfo> ActiveDisplays();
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
