#pragma once
// The console's tray item: a click brings the console window back, its menu
// holds Quit. Without a tray host the item waits for one and the console runs
// on without it.
#include <QObject>
#include <functional>
#include <memory>

#include "ConsoleWindow.h"

class QIcon;
class QMenu;
class QSystemTrayIcon;

class UtilMenuBarManager : public QObject {
  Q_OBJECT

 public:
  explicit UtilMenuBarManager(QObject* parent = nullptr);
  ~UtilMenuBarManager() override;

  // The process-wide item, made on first use on the main thread.
  static UtilMenuBarManager& shared();

  // Creates the tray item, replacing one made before. A click runs
  // handleMenuBarClick on the window the provider answers; Quit runs quit.
  void setupMenuBar(ConsoleWindowProvider window, std::function<void()> quit);
  // The console window shown, raised and activated.
  void handleMenuBarClick();

  QSystemTrayIcon* statusItem() const { return m_StatusItem.get(); }
  // The image named "tessaview_menubar_icon".
  static QIcon menuBarIcon();

 private:
  std::unique_ptr<QMenu> m_Menu;
  std::unique_ptr<QSystemTrayIcon> m_StatusItem;
  ConsoleWindowProvider m_Window;
  std::function<void()> m_Quit;
};
