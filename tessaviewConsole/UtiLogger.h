#pragma once
// The diagnostic export: a header of system facts and the last hour of this
// process's log lines under the console's bundle identifier, written to
// <Logs>/tessaview and then shown in the file manager.
#include <QDateTime>
#include <QString>

class UtiLogger {
 public:
  // Meant for a background thread; touches no console state. The written
  // file's path, or empty when nothing was written (the reason is printed).
  static QString exportSessionLogs(const QDateTime& now = QDateTime::currentDateTime());
};
