#pragma once
// Telling the user about an engine event: a system notification and an
// in-window toast. Callable from any thread; the work runs on the main queue.
#include <QString>

#include <functional>

void notifyUser(const QString& title, const QString& body, const QString& toast);

// Where toasts go while the console window is shown: the application
// delegate points it at the toast queue. Without a sink, and while no console
// window is shown, a toast is dropped. Main thread only.
using ToastSink = std::function<void(const QString& message)>;
void notifyUserToastSinkSet(ToastSink sink);
