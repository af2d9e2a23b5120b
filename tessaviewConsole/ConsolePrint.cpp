/*
 * Converts to UTF-8, then writes text and newline in one call.
 */
#include "ConsolePrint.h"

#include <cstdio>

void printLine(const QString& line) {
  const QByteArray text = line.toUtf8() + '\n';
  std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
  std::fflush(stdout);
}
