/*
 * Builds the console window and routes the ways of ending the program, from the File menu, the
 * tray item or a lost X server, into one termination sequence. That sequence notifies the
 * observers first and only then asks the event loop to quit.
 */
#include "AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>

#include <unistd.h>

#include "AppNotificationCenter.h"
#include "ConsoleLine.h"
#include "KeyWindow.h"
#include "ToastQueueManager.h"
#include "UserNotificationCenter.h"
#include "UserNotifications.h"
#include "UtilMenuBarManager.h"
#include "ViewController.h"

AppDelegate::AppDelegate() {
  // Closing the window only hides it: engine and viewers keep running.
  QApplication::setQuitOnLastWindowClosed(false);
  m_ViewController = new ViewController(&m_Window);
  // The window takes ownership of the controller, which is therefore never deleted here.
  m_Window.setCentralWidget(m_ViewController);
  m_Window.setWindowTitle(tr("tessaview Driver Console"));
  QMenu* menu = m_Window.menuBar()->addMenu(tr("&File"));
  QAction* quit = menu->addAction(tr("&Quit"), this, &AppDelegate::applicationShouldTerminate);
  quit->setShortcut(QKeySequence::Quit);
  notifyUserToastSinkSet([](const QString& toast) { ToastQueueManager::shared().enqueueToast(toast); });
  m_Window.show();
}

// Runs before the members are destroyed, so the sink is already cleared when the window and its
// controller go.
AppDelegate::~AppDelegate() { notifyUserToastSinkSet(nullptr); }

void AppDelegate::applicationDidFinishLaunching() {
  // The tray item is process-wide: once this delegate is gone, its click and
  // Quit do nothing.
  UtilMenuBarManager::shared().setupMenuBar(
      [self = QPointer(this)]() -> QWidget* { return self ? &self->m_Window : nullptr; },
      [self = QPointer(this)] {
        if (self) self->applicationShouldTerminate();
      });
  UserNotificationCenter::current().requestAuthorization([](bool granted, const QString& error) {
    if (!error.isEmpty()) ConsoleLinePrint("Authorization error: " + error);
    ConsoleLinePrint(QStringLiteral("Notification permission granted: ") + (granted ? "true" : "false"));
  });
}

void AppDelegate::applicationShouldHandleReopen() { WindowBringToFront(&m_Window); }

void AppDelegate::applicationDisplayServerLost() {
  ConsoleLinePrint("The connection to the X server was lost: the server stops and the console ends");
  applicationShouldTerminate();
  // Quitting only asks the event loop to end, so the process is ended here, after the observers
  // have returned. This also holds when termination had already begun and the call above returned
  // at once.
  _exit(1);
}

void AppDelegate::applicationShouldTerminate() {
  if (m_Terminated) return;
  // Set before the signal is emitted, so an observer that leads back here returns at once instead
  // of notifying everyone twice.
  m_Terminated = true;
  ConsoleLinePrint("App should terminate");
  emit AppNotificationCenter::defaultCenter().AppWillTerminate();
  QCoreApplication::quit();
}
