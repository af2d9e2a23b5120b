#include "PlatformDisplayList.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_Lock;
DisplayListProvider g_Provider;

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

}  // namespace platform
