#include "UserNotifications.h"

#include <deque>

#include "ConsoleLine.h"
#include "KeyWindow.h"
#include "MainQueue.h"
#include "UserNotificationCenter.h"

namespace {

ToastSink g_ToastSink;

// Notifications go out one at a time, in the order of the events: each waits
// for the one before it to be answered. A notification service that answers
// slowly cannot make the queue grow past its bound.
constexpr size_t kPendingLimit = 16;
struct PendingNotification {
  QString title;
  QString body;
};
std::deque<PendingNotification> g_Pending;
bool g_Posting = false;

void NotificationPostNext() {
  if (g_Posting || g_Pending.empty()) return;
  g_Posting = true;
  const PendingNotification next = std::move(g_Pending.front());
  g_Pending.pop_front();
  const auto done = [] {
    g_Posting = false;
    NotificationPostNext();
  };
  UserNotificationCenter& center = UserNotificationCenter::current();
  center.getAuthorizationStatus([&center, next, done](UserNotificationCenter::AuthorizationStatus status) {
    if (status == UserNotificationCenter::AuthorizationStatus::Denied) {
      ConsoleLinePrint("Permission is DENIED.");
      done();
      return;
    }
    center.add(next.title, next.body, [done](const QString& error) {
      ConsoleLinePrint(error.isEmpty() ? QStringLiteral("Notification successfully added")
                                       : "Failed to add notification: " + error);
      done();
    });
  });
}

void NotificationPost(const QString& title, const QString& body) {
  if (g_Pending.size() >= kPendingLimit) {
    ConsoleLinePrint(QStringLiteral("Failed to add notification: too many waiting"));
    return;
  }
  g_Pending.push_back({title, body});
  NotificationPostNext();
}

}  // namespace

void notifyUserToastSinkSet(ToastSink sink) { g_ToastSink = std::move(sink); }

void notifyUser(const QString& title, const QString& body, const QString& toast) {
  MainQueuePost([title, body] { NotificationPost(title, body); });
  MainQueuePost([toast] {
    if (KeyWindowContentView() && g_ToastSink) g_ToastSink(toast);
  });
}
