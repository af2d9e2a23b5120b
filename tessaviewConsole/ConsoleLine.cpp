/*
 * Joins text and newline first, so one fwrite carries both.
 */
#include "ConsoleLine.h"

#include <cstdio>

void ConsoleLinePrint(const QString& line) {
  const QByteArray text = line.toUtf8() + '\n';
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fflush(stdout);
}
