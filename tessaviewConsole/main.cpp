// The console: one window that starts and stops the engine in this process.
// A second launch brings the running console's window back and ends.
#include <QApplication>
#include <csignal>
#include <cstdio>

#include "AppDelegate.h"
#include "MainQueue.h"
#include "PlatformPaths.h"
#include "SingleInstance.h"
#include "UnixSignalWatcher.h"
#include "X11ConnectionLoss.h"
#include "X11ServerLossWatcher.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("tessaviewConsole");
  QGuiApplication::setDesktopFileName(platform::LogSubsystem());
  // Before any other X connection of the process is opened.
  X11ServerLossWatcher serverLoss;

  SingleInstance instance;
  switch (instance.acquire()) {
    case SingleInstance::Role::Primary:
      break;
    case SingleInstance::Role::HandedOver:
      return 0;
    case SingleInstance::Role::Failed:
      std::fprintf(stderr, "tessaviewConsole: a console is running but did not answer\n");
      return 1;
  }

  UnixSignalWatcher stopSignals({SIGTERM, SIGINT, SIGHUP});
  MainQueueQtPump mainQueue;
  AppDelegate delegate;
  QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &AppDelegate::applicationShouldHandleReopen);
  QObject::connect(&stopSignals, &UnixSignalWatcher::signalReceived, &delegate,
                   &AppDelegate::applicationShouldTerminate);
  QObject::connect(&serverLoss, &X11ServerLossWatcher::serverLost, &delegate,
                   &AppDelegate::applicationDisplayServerLost);
  delegate.applicationDidFinishLaunching();
  const int status = QApplication::exec();
  // The loop may also end without the sequence (the session manager's quit).
  delegate.applicationShouldTerminate();
  // The X server went away while the console was ending.
  if (platform::X11ServerLost()) delegate.applicationDisplayServerLost();
  return status;
}
