#include "X11ServerLossWatcher.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QThread>

#include "MainQueue.h"
#include "PlatformExitDeadline.h"
#include "X11ConnectionLoss.h"

namespace {

// How long the engine may take to stop once the X server has gone away.
constexpr uint32_t kStopLimitMs = 10000;
// Qt's words when its own connection breaks, right before it calls exit().
constexpr char kQtConnectionBroke[] = "The X11 connection broke";

X11ServerLossWatcher* g_Watcher = nullptr;
QtMessageHandler g_PreviousHandler = nullptr;
// Whether the user's logging rules let the default category's warnings through.
bool g_DefaultWarningsWanted = true;

void ServerLost() {
  if (g_Watcher) emit g_Watcher->serverLost();
}

void MessageHandle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String(kQtConnectionBroke)) && QThread::currentThread() == qApp->thread()) {
    platform::X11ServerLostReport();
    ServerLost();
    return;
  }
  if (type == QtWarningMsg && !g_DefaultWarningsWanted && context.category &&
      qstrcmp(context.category, QLoggingCategory::defaultCategory()->categoryName()) == 0)
    return;
  if (g_PreviousHandler) g_PreviousHandler(type, context, message);
}

}  // namespace

X11ServerLossWatcher::X11ServerLossWatcher(QObject* parent) : QObject(parent) {
  g_Watcher = this;
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    if (Display* display = x11->display()) platform::X11ConnectionWatch(display);
  g_PreviousHandler = qInstallMessageHandler(MessageHandle);
  // Qt's warning is how its own connection's loss shows: a user's logging
  // rules must not silence it (the other warnings stay silenced here).
  g_DefaultWarningsWanted = QLoggingCategory::defaultCategory()->isWarningEnabled();
  QLoggingCategory::defaultCategory()->setEnabled(QtWarningMsg, true);
  platform::X11ServerLostObserverSet([] {
    platform::ExitDeadlineArm(kStopLimitMs, 1);
    MainQueuePost(ServerLost);
  });
}

X11ServerLossWatcher::~X11ServerLossWatcher() {
  platform::X11ServerLostObserverSet(nullptr);
  qInstallMessageHandler(g_PreviousHandler);
  QLoggingCategory::defaultCategory()->setEnabled(QtWarningMsg, g_DefaultWarningsWanted);
  g_Watcher = nullptr;
}
