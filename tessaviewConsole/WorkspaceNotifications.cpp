/*
 * Display reconfigurations hop through the main queue before they become a signal, while logind's
 * sleep signal and the screen-saver watcher arrive by Qt connections.
 */
#include "WorkspaceNotifications.h"

#include <QDBusConnection>
#include <QPointer>

#include "MainQueue.h"
#include "PlatformDisplayList.h"
#include "X11ScreenSaverWatcher.h"

WorkspaceNotifications::WorkspaceNotifications(QObject* parent) : QObject(parent) {
  QPointer<WorkspaceNotifications> self(this);
  // The QPointer is tested only once the posted call runs, so a post still waiting when this
  // object is gone emits nothing.
  m_DisplayObserver = platform::DisplayReconfigurationObserverAdd([self] {
    MainQueuePost([self] {
      if (self) emit self->screenParametersChanged();
    });
  });

  QDBusConnection systemBus = QDBusConnection::systemBus();
  if (systemBus.isConnected())
    systemBus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "PrepareForSleep", this, SLOT(prepareForSleep(bool)));

  m_ScreenSaver = new X11ScreenSaverWatcher(this);
  connect(m_ScreenSaver, &X11ScreenSaverWatcher::screensDidSleep, this, &WorkspaceNotifications::screensDidSleep);
  connect(m_ScreenSaver, &X11ScreenSaverWatcher::screensDidWake, this, &WorkspaceNotifications::screensDidWake);
}

// The watcher is a child object that Qt deletes; the observer is known only by its id and must be
// removed here.
WorkspaceNotifications::~WorkspaceNotifications() { platform::DisplayReconfigurationObserverRemove(m_DisplayObserver); }

void WorkspaceNotifications::prepareForSleep(bool suspending) {
  if (suspending)
    emit willSleep();
  else
    emit didWake();
}
