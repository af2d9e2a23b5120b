#include "AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

#include "AppNotificationCenter.h"
#include "ConsoleLine.h"
#include "UserNotificationCenter.h"
#include "ViewController.h"

AppDelegate::AppDelegate() {
  // Closing the window only hides it: engine and viewers keep running.
  QApplication::setQuitOnLastWindowClosed(false);
  m_ViewController = new ViewController(&m_Window);
  m_Window.setCentralWidget(m_ViewController);
  m_Window.setWindowTitle(tr("tessaview Driver Console"));
  QMenu* menu = m_Window.menuBar()->addMenu(tr("&File"));
  QAction* quit = menu->addAction(tr("&Quit"), this, &AppDelegate::applicationShouldTerminate);
  quit->setShortcut(QKeySequence::Quit);
  m_Window.show();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  UserNotificationCenter::current().requestAuthorization([](bool granted, const QString& error) {
    if (!error.isEmpty()) ConsoleLinePrint("Authorization error: " + error);
    ConsoleLinePrint(QStringLiteral("Notification permission granted: ") + (granted ? "true" : "false"));
  });
}

void AppDelegate::applicationShouldHandleReopen() {
  m_Window.show();
  m_Window.raise();
  m_Window.activateWindow();
}

void AppDelegate::applicationShouldTerminate() {
  if (m_Terminated) return;
  m_Terminated = true;
  ConsoleLinePrint("App should terminate");
  emit AppNotificationCenter::defaultCenter().AppWillTerminate();
  QCoreApplication::quit();
}
