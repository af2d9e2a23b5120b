#pragma once
// This process's tray icon as the tray host shows it, and clicks of the real
// X pointer, as a user's, for the X server named by DISPLAY.
#include <QPoint>
#include <QRect>

// Where the tray host put the icon, asked of the X server (Qt does not follow
// the icon's window into the host's); empty while it is not docked and shown.
QRect TrayIconArea();

// Moves the pointer there and clicks the button (1 left, 3 right); false
// without an X connection.
bool PointerClick(const QPoint& global, unsigned button);
