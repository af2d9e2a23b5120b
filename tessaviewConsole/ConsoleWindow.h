#pragma once
// The console's window as the helpers see it: a function that answers the
// window (or null), so they do not depend on who owns it.
#include <functional>

class QWidget;

using ConsoleWindowProvider = std::function<QWidget*()>;
