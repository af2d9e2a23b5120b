/*
 * Answers each permission query by trying the X server: a fresh connection is opened, one check
 * runs on it and the connection is closed, so no result is kept between calls. A server that
 * cannot be reached counts as not granted.
 */
#include "X11PermissionChecker.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <functional>

#include "X11ConnectionLoss.h"
#include "X11ErrorTrap.h"

namespace {

bool withDisplay(const std::string& name, const std::function<bool(Display*)>& check) {
  Display* display = platform::X11DisplayOpen(name.empty() ? nullptr : name.c_str());
  if (!display) return false;
  const bool granted = check(display);
  XCloseDisplay(display);
  return granted;
}

// Capture reads the root with MIT-SHM where it can and with GetImage
// otherwise; GetImage of one pixel tells whether the server lets it.
bool rootReadable(Display* display) {
  // Set before the request, since Xlib's default handler ends the process on a protocol error.
  platform::X11ErrorTrap trap(display);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
  const bool read = image && trap.Sync() == 0;
  if (image) XDestroyImage(image);
  return read;
}

}  // namespace

X11PermissionChecker::X11PermissionChecker(std::string displayName) : m_DisplayName(std::move(displayName)) {}

bool X11PermissionChecker::screenRecordingGranted() {
  return withDisplay(m_DisplayName, [](Display* display) {
    int event = 0, error = 0;
    // Without the damage extension the answer is false and the root is not read.
    return XDamageQueryExtension(display, &event, &error) && rootReadable(display);
  });
}

bool X11PermissionChecker::accessibilityGranted() {
  return withDisplay(m_DisplayName, [](Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Only the presence of XTEST is asked; no input is sent.
    return XTestQueryExtension(display, &event, &error, &major, &minor) == True;
  });
}
