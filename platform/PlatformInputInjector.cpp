#include "PlatformInputInjector.h"

#include <atomic>

#include "PlatformInputXTest.h"

namespace platform {
namespace {

std::atomic<IInputInjector*> g_Installed{nullptr};

XTestInputInjector& XTest() {
  static XTestInputInjector injector;
  return injector;
}

}  // namespace

IInputInjector& InputInjector() {
  IInputInjector* installed = g_Installed.load(std::memory_order_acquire);
  return installed ? *installed : XTest();
}

void InputInjectorSet(IInputInjector* injector) { g_Installed.store(injector, std::memory_order_release); }

}  // namespace platform
