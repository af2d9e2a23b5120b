#include "KeyWindow.h"

#include <QApplication>
#include <QMainWindow>

QWidget* KeyWindowContentView() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QMainWindow*>(widget);
    if (window && window->isVisible() && !window->isMinimized() && window->centralWidget())
      return window->centralWidget();
  }
  return nullptr;
}
