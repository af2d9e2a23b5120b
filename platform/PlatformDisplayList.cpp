#include "PlatformDisplayList.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex g_Lock;
DisplayListProvider g_Provider;

// Held while observers run, so a removal waits for a call in progress;
// recursive so an observer may add or remove observers. Never destroyed: the
// display server's event thread may still fire during exit.
struct ObserverRegistry {
  std::recursive_mutex lock;
  std::map<DisplayReconfigurationToken, DisplayReconfigurationObserver> observers;
  DisplayReconfigurationToken nextToken = 1;
};

ObserverRegistry& Observers() {
  static auto* registry = new ObserverRegistry;
  return *registry;
}

}  // namespace

std::vector<DisplayInfo> OnlineDisplays() {
  DisplayListProvider provider;
  {
    std::lock_guard guard(g_Lock);
    provider = g_Provider;
  }
  return provider ? provider() : std::vector<DisplayInfo>{};
}

std::vector<DisplayInfo> ActiveDisplays() { return ActiveOnly(OnlineDisplays()); }

std::vector<DisplayInfo> ActiveOnly(std::vector<DisplayInfo> displays) {
  std::erase_if(displays, [](const DisplayInfo& display) { return !display.active; });
  return displays;
}

void ActiveDisplaysProviderSet(DisplayListProvider provider) {
  std::lock_guard guard(g_Lock);
  g_Provider = std::move(provider);
}

DisplayReconfigurationToken DisplayReconfigurationObserverAdd(DisplayReconfigurationObserver observer) {
  ObserverRegistry& registry = Observers();
  DisplayReconfigurationToken token = 0;
  {
    std::lock_guard guard(registry.lock);
    token = registry.nextToken++;
    registry.observers.emplace(token, std::move(observer));
  }
  // The display source watches the desktop from its first use on: from now.
  OnlineDisplays();
  return token;
}

void DisplayReconfigurationObserverRemove(DisplayReconfigurationToken token) {
  ObserverRegistry& registry = Observers();
  std::lock_guard guard(registry.lock);
  registry.observers.erase(token);
}

void DisplayReconfigurationNotify() {
  ObserverRegistry& registry = Observers();
  std::lock_guard guard(registry.lock);
  // Tokens grow, so walking by token keeps the order of adding and survives
  // observers that add or remove others.
  for (auto it = registry.observers.begin(); it != registry.observers.end();) {
    const DisplayReconfigurationToken token = it->first;
    DisplayReconfigurationObserver observer = it->second;
    observer();
    it = registry.observers.upper_bound(token);
  }
}

}  // namespace platform
