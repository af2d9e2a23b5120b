#pragma once
// One console per user. The first launch holds a lock file and listens on a
// local socket (both named with the user id, in the user's runtime folder);
// a later launch asks it to bring its window back and then ends.
#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { Primary, HandedOver, Failed };

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Primary: this process is the console. HandedOver: the running console
  // was asked to show its window. Failed: it runs but did not answer.
  Role acquire();

 signals:
  void reopenRequested();

 private:
  void connectionAccept();

  QString m_Name;
  QLockFile m_Lock;
  QLocalServer* m_Server = nullptr;
};
