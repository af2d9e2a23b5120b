#pragma once
// The application's own notifications, posted synchronously: observers run
// before the emitting call returns.
#include <QObject>

class AppNotificationCenter : public QObject {
  Q_OBJECT

 public:
  static AppNotificationCenter& defaultCenter();

 signals:
  // The program is about to end: observers stop what must not outlive it.
  void AppWillTerminate();

 private:
  AppNotificationCenter() = default;
};
