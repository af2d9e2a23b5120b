#pragma once
// Turns the process's stop signals into a Qt signal on the main thread. The
// handler only writes the signal number into a socket pair (any thread may
// take the signal); the Qt loop reads it there.
#include <QObject>

#include <initializer_list>

class QSocketNotifier;

class UnixSignalWatcher : public QObject {
  Q_OBJECT

 public:
  explicit UnixSignalWatcher(std::initializer_list<int> stopSignals, QObject* parent = nullptr);
  ~UnixSignalWatcher() override;

 signals:
  void signalReceived(int signal);

 private:
  void pipeRead();

  QList<int> m_Signals;
  QSocketNotifier* m_Notifier = nullptr;
};
