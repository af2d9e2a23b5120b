#pragma once
// A D-Bus service for tests: owns a well-known name on the bus at an address
// (through a connection of its own, served on a thread of its own, so it
// answers while the test's thread waits), records every method call to its
// object and answers each member with the reply it was given (an empty reply
// when none). It can also emit signals. Subclasses give the replies of a
// particular service.
#include <QDBusConnection>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class DBusRecordingObject;

struct DBusRecordedCall {
  QString member;
  QVariantList arguments;
};

class DBusRecordingService {
 public:
  using Reply = std::function<QVariantList(const QVariantList& arguments)>;

  // Connects to the bus named by the address (the session bus's when empty).
  DBusRecordingService(const QString& service, const QString& path, const QString& interface,
                       std::map<QString, Reply> replies, const QString& address = {});
  virtual ~DBusRecordingService();
  DBusRecordingService(const DBusRecordingService&) = delete;
  DBusRecordingService& operator=(const DBusRecordingService&) = delete;

  // True once the name is owned.
  bool Registered() const { return m_Registered; }
  // Calls of the member (all calls when empty), in arrival order.
  std::vector<DBusRecordedCall> Calls(const QString& member = {}) const;
  // Waits until at least count calls of the member arrived, running the
  // calling thread's event loop meanwhile.
  bool CallsAwait(const QString& member, size_t count, std::chrono::milliseconds limit) const;
  bool SignalEmit(const QString& name, const QVariantList& arguments);

 private:
  friend class DBusRecordingObject;
  QVariantList Record(const QString& member, const QVariantList& arguments);

  QString m_Service, m_Path, m_Interface, m_ConnectionName;
  std::map<QString, Reply> m_Replies;
  std::unique_ptr<QThread> m_Thread;
  DBusRecordingObject* m_Object = nullptr;
  std::unique_ptr<QDBusConnection> m_Connection;
  bool m_Registered = false;
  mutable std::mutex m_Lock;
  std::vector<DBusRecordedCall> m_Calls;
};

// org.freedesktop.Notifications: Notify answers a new id each time, or what
// the given reply answers (on the service's thread, which it may hold).
class RecordingNotificationService : public DBusRecordingService {
 public:
  explicit RecordingNotificationService(Reply notify = {});

  struct Notification {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    int expireTimeout = 0;
  };
  std::vector<Notification> Notifications() const;
};
