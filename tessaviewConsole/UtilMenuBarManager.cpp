#include "UtilMenuBarManager.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "KeyWindow.h"

UtilMenuBarManager::UtilMenuBarManager(QObject* parent) : QObject(parent) {}

UtilMenuBarManager::~UtilMenuBarManager() = default;

UtilMenuBarManager& UtilMenuBarManager::shared() {
  // Kept for the life of the process; the tray item itself goes when the
  // application quits, before the application takes its windows down.
  static UtilMenuBarManager* const instance = [] {
    auto* manager = new UtilMenuBarManager;
    connect(qApp, &QCoreApplication::aboutToQuit, manager, [manager] {
      manager->m_StatusItem.reset();
      manager->m_Menu.reset();
    });
    return manager;
  }();
  return *instance;
}

void UtilMenuBarManager::setupMenuBar(ConsoleWindowProvider window, std::function<void()> quit) {
  m_Window = std::move(window);
  m_Quit = std::move(quit);
  m_StatusItem.reset();
  m_Menu = std::make_unique<QMenu>();
  m_Menu->addAction("Quit", this, [this] {
    if (m_Quit) m_Quit();
  });
  m_StatusItem = std::make_unique<QSystemTrayIcon>(menuBarIcon());
  m_StatusItem->setToolTip("tessaview");
  m_StatusItem->setContextMenu(m_Menu.get());
  connect(m_StatusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The second click of a double click comes as DoubleClick alone.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) handleMenuBarClick();
  });
  m_StatusItem->show();
}

void UtilMenuBarManager::handleMenuBarClick() {
  if (QWidget* window = m_Window ? m_Window() : nullptr) WindowBringToFront(window);
}

QIcon UtilMenuBarManager::menuBarIcon() { return QIcon(":/tessaview_menubar_icon"); }
