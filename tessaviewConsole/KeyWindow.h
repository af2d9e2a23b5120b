#pragma once
// The key-window stand-in: the console's main window while it is shown.
class QWidget;

// The content view of the shown console window, or null when none is shown.
QWidget* KeyWindowContentView();
