#pragma once
// Display sleep and wake from the X server's screen-saver extension: the
// saver turning on is the displays going to sleep, turning off their waking.
// Inactive when there is no X server or it lacks the extension.
#include <QObject>

struct _XDisplay;
class QSocketNotifier;

class X11ScreenSaverWatcher : public QObject {
  Q_OBJECT

 public:
  explicit X11ScreenSaverWatcher(QObject* parent = nullptr);
  ~X11ScreenSaverWatcher() override;
  bool active() const { return m_Display != nullptr; }

 signals:
  void screensDidSleep();
  void screensDidWake();

 private:
  void eventsRead();

  _XDisplay* m_Display = nullptr;
  int m_EventBase = 0;
  QSocketNotifier* m_Notifier = nullptr;
};
