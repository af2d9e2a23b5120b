#include "PlatformInputInjector.h"

#include <atomic>

#include "PlatformInputXTest.h"

namespace platform {
namespace {

std::atomic<IInputInjector*> g_Installed{nullptr};

// Never destroyed: an engine still running at exit may inject.
XTestInputInjector& XTest() {
  static XTestInputInjector* const injector = new XTestInputInjector;
  return *injector;
}

}  // namespace

IInputInjector& InputInjector() {
  IInputInjector* installed = g_Installed.load(std::memory_order_acquire);
  return installed ? *installed : XTest();
}

void InputInjectorSet(IInputInjector* injector) { g_Installed.store(injector, std::memory_order_release); }

}  // namespace platform
