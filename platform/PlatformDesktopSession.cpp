/*
 * Looks for signs of Wayland from cheapest to dearest: the environment first, then a short-lived X
 * connection that is asked for an extension and, failing that, for output names. The first sign
 * found decides the warning text.
 */
#include "PlatformDesktopSession.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>

#include "X11ConnectionLoss.h"

namespace platform {
namespace {

constexpr const char* kXWayland = "XWAYLAND";

// XWayland announces itself with an extension of its name; older versions
// only name their outputs after it.
bool IsXWayland(Display* display) {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(display, kXWayland, &opcode, &event, &error)) return true;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!resources) return false;
  bool found = false;
  for (int i = 0; i < resources->noutput && !found; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (!output) continue;
    // Compares only the prefix, so a numbered output such as XWAYLAND0 matches too.
    found = output->name && std::strncmp(output->name, kXWayland, std::strlen(kXWayland)) == 0;
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  return found;
}

}  // namespace

std::string DesktopSessionWarningGet() {
  constexpr const char* kConsequence =
      "XWayland, whose monitors and injected input do not reach the desktop; run the server in an X11 session";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Decided without connecting to X; a variable that is set but empty counts as unset.
  if (wayland && *wayland) return std::string("Wayland session (WAYLAND_DISPLAY is set): DISPLAY names ") + kConsequence;
  Display* display = X11DisplayOpen(nullptr);
  // With no X server to ask there is nothing to report, so the result is the same as for an X11
  // session.
  if (!display) return "";
  const bool xwayland = IsXWayland(display);
  XCloseDisplay(display);
  return xwayland ? std::string("the X server named by DISPLAY is ") + kConsequence : "";
}

}  // namespace platform
