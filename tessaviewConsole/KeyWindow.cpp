/*
 * Finds the content of a main window that is on screen, and brings a given window back to the
 * front.
 */
#include "KeyWindow.h"

#include <QApplication>
#include <QMainWindow>

QWidget* WindowContentViewWhileShown(QWidget* window) {
  if (!window || !window->isVisible() || window->isMinimized()) return nullptr;
  if (auto* main = qobject_cast<QMainWindow*>(window)) return main->centralWidget();
  return window;
}

QWidget* KeyWindowContentView() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!qobject_cast<QMainWindow*>(widget)) continue;
    // A shown main window without a central widget gives null too, and the search goes on.
    if (QWidget* content = WindowContentViewWhileShown(widget)) return content;
  }
  return nullptr;
}

void WindowBringToFront(QWidget* window) {
  // Clears only the minimised flag, so a maximised window comes back maximised.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}
