/*
 * Starts trayer as a child process and holds up the test binary until the tray selection has an
 * owner, so that tests can dock icons from the start. The check asks the X server again on a fresh
 * connection each time.
 */
#include "TrayHost.h"

#include <X11/Xlib.h>

#include "Eventually.h"
#include "ServerProcess.h"

namespace {

bool trayOwned() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // Each screen has its own tray selection; on screen 0 it is _NET_SYSTEM_TRAY_S0.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned;
}

}  // namespace

TrayHost::TrayHost() = default;

// Defined here because unique_ptr needs the complete ServerProcess to delete it.
TrayHost::~TrayHost() = default;

void TrayHost::SetUp() {
  m_Process = std::make_unique<ServerProcess>(std::vector<std::string>{
      "trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
      "--SetDockType", "false", "--SetPartialStrut", "false", "--tint", "0x303030", "--transparent", "true",
      "--alpha", "0"});
  ASSERT_TRUE(m_Process->Started());
  ASSERT_TRUE(EventuallyTrue(trayOwned, std::chrono::seconds(20))) << "trayer did not take the tray";
}

void TrayHost::TearDown() { m_Process.reset(); }
