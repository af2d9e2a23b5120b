#include "PlatformDisplayServer.h"

#include <atomic>

#include "X11DisplayServer.h"

namespace platform {
namespace {

std::atomic<IDisplayServer*> g_Installed{nullptr};

X11DisplayServer& X11() {
  // Never destroyed: its monitors end with the process's X connection, and
  // the display list may still be asked during exit.
  static auto* server = new X11DisplayServer;
  return *server;
}

void X11DisplayListInstall() {
  ActiveDisplaysProviderSet([] { return X11().Displays(); });
}

// The registry serves the display list from load on; it connects to the X
// server on first use. This file links after PlatformDisplayList.cpp, whose
// provider slot is therefore initialised already.
const bool kX11DisplayListInstalled = (X11DisplayListInstall(), true);

}  // namespace

IDisplayServer& DisplayServer() {
  IDisplayServer* installed = g_Installed.load(std::memory_order_acquire);
  return installed ? *installed : X11();
}

void DisplayServerSet(IDisplayServer* server) {
  g_Installed.store(server, std::memory_order_release);
  if (!server) X11DisplayListInstall();
}

}  // namespace platform
