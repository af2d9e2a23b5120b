#pragma once
// The system notification centre on the freedesktop notification service of
// the session bus. Authorisation stand-in: a notification service on the bus
// (running or activatable) counts as authorised; none, or no session bus,
// counts as denied. Main thread only; every answer comes back later through
// the event loop.
#include <QObject>
#include <QString>

#include <functional>

class QDBusMessage;
class QDBusPendingCall;

class UserNotificationCenter : public QObject {
  Q_OBJECT

 public:
  enum class AuthorizationStatus { Authorized, Denied };

  static UserNotificationCenter& current();

  void getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion);
  // The desktop asks nothing: the outcome is the status, with an error text
  // when there is no session bus.
  void requestAuthorization(std::function<void(bool granted, const QString& error)> completion);
  // Delivers one notification at once; each gets its own id, so none replaces
  // another. The completion gets an empty text on success, else the error.
  void add(const QString& title, const QString& body, std::function<void(const QString& error)> completion);

 private:
  explicit UserNotificationCenter(QObject* parent);
  void whenFinished(const QDBusPendingCall& call, std::function<void(const QDBusMessage& reply)> handler);
};
