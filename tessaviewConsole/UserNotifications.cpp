#include "UserNotifications.h"

#include "ConsoleLine.h"
#include "KeyWindow.h"
#include "MainQueue.h"
#include "UserNotificationCenter.h"

namespace {

ToastSink g_ToastSink;

void NotificationPost(const QString& title, const QString& body) {
  UserNotificationCenter& center = UserNotificationCenter::current();
  center.getAuthorizationStatus([&center, title, body](UserNotificationCenter::AuthorizationStatus status) {
    if (status == UserNotificationCenter::AuthorizationStatus::Denied) {
      ConsoleLinePrint("Permission is DENIED.");
      return;
    }
    center.add(title, body, [](const QString& error) {
      ConsoleLinePrint(error.isEmpty() ? QStringLiteral("Notification successfully added")
                                       : "Failed to add notification: " + error);
    });
  });
}

}  // namespace

void notifyUserToastSinkSet(ToastSink sink) { g_ToastSink = std::move(sink); }

void notifyUser(const QString& title, const QString& body, const QString& toast) {
  MainQueuePost([title, body] { NotificationPost(title, body); });
  MainQueuePost([toast] {
    if (KeyWindowContentView() && g_ToastSink) g_ToastSink(toast);
  });
}
