/*
 * Runs a recording D-Bus service inside the test process. A method call reaches the virtual object
 * on the service's thread, which passes it to Record; that stores the call, computes the reply and
 * hands it back to be sent. The test's thread reads the stored calls through Calls and CallsAwait,
 * so the list is guarded by a mutex. The notification service builds on this with ready replies
 * and a decoder for Notify arguments.
 */
#include "DBusRecordingService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>
#include <atomic>

class DBusRecordingObject : public QDBusVirtualObject {
 public:
  explicit DBusRecordingObject(DBusRecordingService& owner) : m_Owner(owner) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // Runs the reply function right here, so a function that blocks delays the answer and holds up
    // this thread.
    const QVariantList reply = m_Owner.Record(message.member(), message.arguments());
    connection.send(message.createReply(reply));
    return true;
  }

 private:
  DBusRecordingService& m_Owner;
};

namespace {

// Gives each service its own connection name; Qt would return the existing connection for a name
// already in use.
std::atomic<int> g_Connections{0};

}  // namespace

DBusRecordingService::DBusRecordingService(const QString& service, const QString& path, const QString& interface,
                                           std::map<QString, Reply> replies, const QString& address)
    : m_Service(service),
      m_Path(path),
      m_Interface(interface),
      m_ConnectionName("test-recorder-" + QString::number(++g_Connections)),
      m_Replies(std::move(replies)),
      m_Thread(std::make_unique<QThread>()) {
  const QString busAddress = address.isEmpty() ? QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")) : address;
  m_Connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, m_ConnectionName));
  // Without a bus the thread is never started and m_Object stays null, which the destructor copes
  // with.
  if (!m_Connection->isConnected()) return;
  m_Thread->start();
  m_Object = new DBusRecordingObject(*this);
  // Must come before registration, so that the first call is already handled on the service's
  // thread.
  m_Object->moveToThread(m_Thread.get());
  // The object goes first, so whoever sees the name finds it in place; if that fails, the name is
  // not requested.
  m_Registered = m_Connection->registerVirtualObject(m_Path, m_Object) && m_Connection->registerService(m_Service);
}

DBusRecordingService::~DBusRecordingService() {
  if (m_Connection->isConnected()) {
    m_Connection->unregisterService(m_Service);
    m_Connection->unregisterObject(m_Path);
  }
  // Qt closes a named connection only once no QDBusConnection refers to it, so this copy goes
  // before the disconnect.
  m_Connection.reset();
  QDBusConnection::disconnectFromBus(m_ConnectionName);
  m_Thread->quit();
  // The object may be deleted only after its thread has ended, as it could still be handling a
  // call.
  m_Thread->wait();
  delete m_Object;
}

QVariantList DBusRecordingService::Record(const QString& member, const QVariantList& arguments) {
  {
    // Released before the reply runs, so Calls keeps working while a reply function blocks.
    // m_Replies needs no lock, since it does not change after construction.
    std::lock_guard guard(m_Lock);
    m_Calls.push_back({member, arguments});
  }
  const auto reply = m_Replies.find(member);
  return reply == m_Replies.end() ? QVariantList() : reply->second(arguments);
}

std::vector<DBusRecordedCall> DBusRecordingService::Calls(const QString& member) const {
  std::lock_guard guard(m_Lock);
  std::vector<DBusRecordedCall> calls;
  for (const DBusRecordedCall& call : m_Calls)
    if (member.isEmpty() || call.member == member) calls.push_back(call);
  return calls;
}

bool DBusRecordingService::CallsAwait(const QString& member, size_t count, std::chrono::milliseconds limit) const {
  // The waiting thread's own D-Bus replies (the caller may be this process)
  // need its event loop to turn.
  return QTest::qWaitFor([&] { return Calls(member).size() >= count; }, static_cast<int>(limit.count()));
}

bool DBusRecordingService::SignalEmit(const QString& name, const QVariantList& arguments) {
  QDBusMessage signal = QDBusMessage::createSignal(m_Path, m_Interface, name);
  signal.setArguments(arguments);
  return m_Connection->send(signal);
}

namespace {

std::map<QString, DBusRecordingService::Reply> NotificationReplies(DBusRecordingService::Reply notify) {
  // Shared because std::function copies its lambda; the copies must go on counting from one
  // number. The first id is 1, as 0 is not a valid notification id.
  auto ids = std::make_shared<std::atomic<uint>>(0);
  if (!notify) notify = [ids](const QVariantList&) { return QVariantList{++*ids}; };
  return {
      {"Notify", std::move(notify)},
      {"GetCapabilities", [](const QVariantList&) { return QVariantList{QStringList{"body"}}; }},
      {"GetServerInformation",
       [](const QVariantList&) {
         return QVariantList{"recorder", "tessaview-tests", "1.0", "1.2"};
       }},
  };
}

}  // namespace

RecordingNotificationService::RecordingNotificationService(Reply notify)
    : DBusRecordingService("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", NotificationReplies(std::move(notify))) {}

std::vector<RecordingNotificationService::Notification> RecordingNotificationService::Notifications() const {
  std::vector<Notification> out;
  for (const DBusRecordedCall& call : Calls("Notify")) {
    const QVariantList& a = call.arguments;
    // Notify has eight arguments; a call of another shape is skipped, as the indexes below rely on
    // them. The icon (2) and actions (5) are not kept.
    if (a.size() != 8) continue;
    QVariantMap hints;
    // The hints map arrives still marshalled and has to be unpacked; values left in a QDBusVariant
    // are unwrapped so that tests can compare them directly.
    a[6].value<QDBusArgument>() >> hints;
    for (QVariant& value : hints)
      if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    out.push_back({a[0].toString(), a[1].toUInt(), a[3].toString(), a[4].toString(), hints, a[7].toInt()});
  }
  return out;
}
