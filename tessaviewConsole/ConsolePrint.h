#pragma once
// The console's lines on standard output, one whole line per call, flushed at
// once so that a reader on a pipe sees each line as it happens.
#include <QString>

void printLine(const QString& line);
