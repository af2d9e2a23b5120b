#pragma once
// The desktop's screen and power notices, each delivered on the main thread:
// display reconfiguration from the platform's display list, system sleep and
// wake from systemd-logind's PrepareForSleep on the system bus (when there is
// one), display sleep and wake from the X server's screen saver.
#include <QObject>

#include <cstdint>

class X11ScreenSaverWatcher;

class WorkspaceNotifications : public QObject {
  Q_OBJECT

 public:
  explicit WorkspaceNotifications(QObject* parent = nullptr);
  ~WorkspaceNotifications() override;

 signals:
  void screenParametersChanged();
  void willSleep();
  void didWake();
  void screensDidSleep();
  void screensDidWake();

 private slots:
  void prepareForSleep(bool suspending);

 private:
  uint64_t m_DisplayObserver = 0;
  X11ScreenSaverWatcher* m_ScreenSaver = nullptr;
};
