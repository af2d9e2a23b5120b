#pragma once
// One line on standard output, written whole and flushed at once: engine
// threads and the main thread print side by side, and a parent reading the
// pipe sees each line as soon as it is printed.
#include <QString>

void ConsoleLinePrint(const QString& line);
