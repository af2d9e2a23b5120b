#pragma once
// Tells the console, on its main thread, that the X server has gone away:
// from the platform's notice (the engine's and the console's own X
// connections) or from Qt's connection, whose loss Qt answers with exit()
// from inside its event loop, which would run the process's destructors
// under the engine's threads. From the notice on, the process ends within a
// limit, with a failure status, even when its main thread is held up.
#include <QObject>

class X11ServerLossWatcher : public QObject {
  Q_OBJECT

 public:
  explicit X11ServerLossWatcher(QObject* parent = nullptr);
  ~X11ServerLossWatcher() override;

 signals:
  // Its receiver ends the process: Qt cannot go on without its connection.
  void serverLost();
};
