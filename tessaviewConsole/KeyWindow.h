#pragma once
// The key-window stand-in: the console's main window while it is shown.
class QWidget;

// The content of a window while it is shown (neither hidden nor minimised):
// a main window's central widget, any other window itself; else null.
QWidget* WindowContentViewWhileShown(QWidget* window);

// The content view of the shown console window, or null when none is shown.
QWidget* KeyWindowContentView();

// The window shown (restored when minimised), raised and activated.
void WindowBringToFront(QWidget* window);
