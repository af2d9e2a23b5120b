/*
 * Finds the tray icon and clicks through short-lived X connections, separate from Qt's own.
 */
#include "TrayIconProbe.h"

#include <QApplication>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

QRect TrayIconArea() {
  QWidget* icon = nullptr;
  // Matched by the class name of Qt's internal icon widget, which has no public type.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (qstrcmp(window->metaObject()->className(), "QSystemTrayIconSys") == 0) icon = window;
  if (!icon) return {};
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  XWindowAttributes attributes;
  int x = 0, y = 0;
  Window child;
  // Translating the window's own origin (0, 0) to the root gives its screen position, even inside
  // the host's window.
  const bool known = XGetWindowAttributes(display, icon->winId(), &attributes) &&
                     XTranslateCoordinates(display, icon->winId(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
  XCloseDisplay(display);
  return known && attributes.map_state == IsViewable ? QRect(x, y, attributes.width, attributes.height) : QRect();
}

bool PointerClick(const QPoint& global, unsigned button) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  // Waits until the server has processed the requests; the application may not have handled the
  // click yet.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}
