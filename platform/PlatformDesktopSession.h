#pragma once
// Whether the desktop the product runs on is a real X11 session. Under a
// Wayland session DISPLAY names XWayland, whose RandR monitors and injected
// input never reach the desktop the user sees.
#include <string>

namespace platform {

// A sentence for the user when the session is Wayland or the X server named
// by DISPLAY is XWayland; empty on an X11 session.
std::string DesktopSessionWarningGet();

}  // namespace platform
