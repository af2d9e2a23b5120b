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

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("tessaviewConsole");
  QGuiApplication::setDesktopFileName(platform::LogSubsystem());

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
  delegate.applicationDidFinishLaunching();
  const int status = QApplication::exec();
  // The loop may also end without the sequence (the session manager's quit).
  delegate.applicationShouldTerminate();
  return status;
}
