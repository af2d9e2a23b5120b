#include "PlatformDisplayList.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex g_Lock;
DisplayListProvider g_Provider;

// Held while observers run, so a removal waits for a call in progress;
// recursive so an observer may add or remove observers.
std::recursive_mutex g_ObserverLock;
std::map<DisplayReconfigurationToken, DisplayReconfigurationObserver> g_Observers;
DisplayReconfigurationToken g_NextToken = 1;

}  // namespace

std::vector<DisplayInfo> ActiveDisplays() {
  DisplayListProvider provider;
  {
    std::lock_guard guard(g_Lock);
    provider = g_Provider;
  }
  return provider ? provider() : std::vector<DisplayInfo>{};
}

void ActiveDisplaysProviderSet(DisplayListProvider provider) {
  std::lock_guard guard(g_Lock);
  g_Provider = std::move(provider);
}

DisplayReconfigurationToken DisplayReconfigurationObserverAdd(DisplayReconfigurationObserver observer) {
  std::lock_guard guard(g_ObserverLock);
  const DisplayReconfigurationToken token = g_NextToken++;
  g_Observers.emplace(token, std::move(observer));
  return token;
}

void DisplayReconfigurationObserverRemove(DisplayReconfigurationToken token) {
  std::lock_guard guard(g_ObserverLock);
  g_Observers.erase(token);
}

void DisplayReconfigurationNotify() {
  std::lock_guard guard(g_ObserverLock);
  // Tokens grow, so walking by token keeps the order of adding and survives
  // observers that add or remove others.
  for (auto it = g_Observers.begin(); it != g_Observers.end();) {
    const DisplayReconfigurationToken token = it->first;
    DisplayReconfigurationObserver observer = it->second;
    observer();
    it = g_Observers.upper_bound(token);
  }
}

}  // namespace platform
