/*
 * Talks to the desktop's notification service over the D-Bus session bus without waiting for
 * replies. Requests go out as asynchronous calls, and whenFinished hands each reply to a handler.
 * Authorization here means that the service is running or that the bus can start it. Without a
 * bus, the two authorization methods call their completion before they return; otherwise it comes
 * later from the event loop.
 */
#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>

#include "PlatformPaths.h"

namespace {

const QString kService = "org.freedesktop.Notifications";

QDBusMessage BusCall(const char* method) {
  return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        method);
}

}  // namespace

UserNotificationCenter::UserNotificationCenter(QObject* parent) : QObject(parent) {}

UserNotificationCenter& UserNotificationCenter::current() {
  // The application object, when there is one, owns the instance. The QPointer turns null when the
  // instance is destroyed, so a later call builds a new one instead of using a dangling pointer.
  static QPointer<UserNotificationCenter> instance;
  if (!instance) instance = new UserNotificationCenter(QCoreApplication::instance());
  return *instance;
}

void UserNotificationCenter::whenFinished(const QDBusPendingCall& call,
                                          std::function<void(const QDBusMessage& reply)> handler) {
  // The watcher is a child of this object, which is also the connection's context, so no handler
  // runs once the centre is destroyed.
  auto* watcher = new QDBusPendingCallWatcher(call, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [handler](QDBusPendingCallWatcher* finished) {
    // Deferred because the watcher is still emitting this signal and its reply is read next.
    finished->deleteLater();
    handler(finished->reply());
  });
}

void UserNotificationCenter::getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    completion(AuthorizationStatus::Denied);
    return;
  }
  const auto hasOwner = BusCall("NameHasOwner") << kService;
  whenFinished(bus.asyncCall(hasOwner), [this, bus, completion](const QDBusMessage& owner) {
    // An error reply, or one without arguments, counts as no owner and leads to the second query.
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool()) {
      completion(AuthorizationStatus::Authorized);
      return;
    }
    // Not running: a service the bus starts on the first call counts too.
    whenFinished(bus.asyncCall(BusCall("ListActivatableNames")), [completion](const QDBusMessage& names) {
      const bool listed =
          names.type() == QDBusMessage::ReplyMessage && names.arguments().value(0).toStringList().contains(kService);
      completion(listed ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied);
    });
  });
}

void UserNotificationCenter::requestAuthorization(std::function<void(bool granted, const QString& error)> completion) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    const QString why = bus.lastError().message();
    completion(false, why.isEmpty() ? QStringLiteral("no session bus") : why);
    return;
  }
  // From here a refusal comes with an empty error text, so callers must go by granted.
  getAuthorizationStatus(
      [completion](AuthorizationStatus status) { completion(status == AuthorizationStatus::Authorized, QString()); });
}

void UserNotificationCenter::add(const QString& title, const QString& body,
                                 std::function<void(const QString& error)> completion) {
  // Replacing id 0 asks for a new notification with a fresh id; the sound is
  // the desktop's standard one for an incoming message.
  const QVariantMap hints{{"sound-name", QStringLiteral("message-new-instant")}};
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, "/org/freedesktop/Notifications", kService, "Notify");
  // Order and types must match the signature of Notify: 0u goes out as an unsigned 32-bit id, and
  // the final -1 leaves the expiry time to the service.
  notify << QString::fromStdString(platform::MainBundleName().value_or("")) << 0u << QString() << title << body
         << QStringList() << hints << -1;
  whenFinished(QDBusConnection::sessionBus().asyncCall(notify), [completion](const QDBusMessage& reply) {
    // An empty string reports success. The id in the reply is not kept.
    completion(reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage());
  });
}
