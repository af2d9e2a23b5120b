#pragma once
// A stand-in file manager on the session bus: owns
// org.freedesktop.FileManager1 on a connection of its own and records every
// ShowItems call. The calls arrive through the Qt event loop.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

class FileManagerRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  struct ShowItemsCall {
    QStringList uris;
    QString startupId;
  };

  FileManagerRecorder();
  ~FileManagerRecorder() override;

  // False when the name or the object could not be registered.
  bool Registered() const { return m_Registered; }
  const QList<ShowItemsCall>& Calls() const { return m_Calls; }

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId);

 private:
  QDBusConnection m_Connection;
  bool m_Registered = false;
  QList<ShowItemsCall> m_Calls;
};
