/*
 * Watches the screen saver over its own X connection, with a socket notifier calling the reader
 * when data arrives. Without a server or the extension, m_Display stays null and no notifier is
 * made.
 */
#include "X11ScreenSaverWatcher.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "X11ConnectionLoss.h"

X11ScreenSaverWatcher::X11ScreenSaverWatcher(QObject* parent) : QObject(parent) {
  m_Display = platform::X11DisplayOpen(nullptr);
  if (!m_Display) return;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(m_Display, &m_EventBase, &errorBase)) {
    XCloseDisplay(m_Display);
    m_Display = nullptr;
    return;
  }
  XScreenSaverSelectInput(m_Display, DefaultRootWindow(m_Display), ScreenSaverNotifyMask);
  XSync(m_Display, False);
  m_Notifier = new QSocketNotifier(ConnectionNumber(m_Display), QSocketNotifier::Read, this);
  connect(m_Notifier, &QSocketNotifier::activated, this, &X11ScreenSaverWatcher::eventsRead);
  // XSync may have moved events into Xlib's queue, where the notifier cannot see them.
  eventsRead();
}

X11ScreenSaverWatcher::~X11ScreenSaverWatcher() {
  // Goes first, while its descriptor is still open.
  delete m_Notifier;
  if (m_Display) XCloseDisplay(m_Display);
}

void X11ScreenSaverWatcher::eventsRead() {
  while (XPending(m_Display) > 0) {
    XEvent event;
    XNextEvent(m_Display, &event);
    // The server assigns the event base at run time, so the type is compared relative to it.
    if (event.type != m_EventBase + ScreenSaverNotify) continue;
    const auto& notice = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
    if (notice.state == ScreenSaverOn)
      emit screensDidSleep();
    else if (notice.state == ScreenSaverOff)
      emit screensDidWake();
  }
}
