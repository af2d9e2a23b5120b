/*
 * Registers a provider that builds the same two-display list on each call; the displays meet at x
 * = 1920.
 */
#include "InputTestDisplays.h"

#include <vector>

#include "PlatformDisplayList.h"

void InputTestDisplaysSet() {
  platform::ActiveDisplaysProviderSet([] {
    platform::DisplayInfo main;
    main.id = 1;
    main.bounds = {0, 0, 1920, 1080};
    main.main = true;
    platform::DisplayInfo second;
    second.id = 2;
    second.bounds = {1920, 0, 1280, 800};
    return std::vector<platform::DisplayInfo>{main, second};
  });
}
