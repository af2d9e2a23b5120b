#include "PlatformDisplayServer.h"

#include <atomic>

#include "X11DisplayServer.h"

namespace platform {
namespace {

std::atomic<IDisplayServer*> g_Installed{nullptr};

IDisplayServer& X11() {
  // Never destroyed: its monitors end with the process's X connection, and
  // the display list may still be asked during exit.
  static auto* server = new X11DisplayServer;
  return *server;
}

}  // namespace

IDisplayServer& DisplayServer() {
  IDisplayServer* installed = g_Installed.load(std::memory_order_acquire);
  return installed ? *installed : X11();
}

void DisplayServerSet(IDisplayServer* server) { g_Installed.store(server, std::memory_order_release); }

}  // namespace platform
