/*
 * Builds a plain-text diagnostic report in memory and saves it in a single step. exportSessionLogs
 * starts from the block of system facts made by header, makes sure the target folder exists,
 * appends the log store's entries that belong to this process, commits the file and then asks the
 * desktop to show it. A failure to create the folder or write the file prints a console line and
 * yields an empty path. No state is kept from one export to the next.
 */
#include "UtiLogger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "ConsoleLine.h"
#include "PLIdentity.h"
#include "PlatformLog.h"
#include "PlatformPaths.h"

namespace {

const QString kRule = "==================================================\n";

// A date as the log shows it: UTC, "2024-05-01 12:34:56 +0000".
QString dateText(const QDateTime& date) { return date.toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000"; }

// A file that cannot be opened reads as empty text, so a missing one leaves its header field blank
// instead of stopping the export.
QString fileText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// PRETTY_NAME of os-release(5), its shell quoting undone.
QString osVersion() {
  // The file in /etc takes precedence; the one in /usr/lib is read only when the first is missing
  // or empty. A file that has text but no PRETTY_NAME ends the search with an empty result.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    const QString text = fileText(path);
    if (text.isEmpty()) continue;
    for (const QString& line : text.split('\n')) {
      if (!line.startsWith("PRETTY_NAME=")) continue;
      // sizeof counts the terminating zero as well, so one is taken off to skip exactly the 12
      // characters of the key.
      QString value = line.mid(int(sizeof("PRETTY_NAME=")) - 1).trimmed();
      // The length check keeps a lone quote character from matching itself as both opening and
      // closing quote.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
      QString plain;
      // A backslash is dropped and the character after it kept as it is, so a\$b becomes a$b. A
      // backslash at the very end has nothing to escape and stays.
      for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        plain += value[i];
      }
      return plain;
    }
    return {};
  }
  return {};
}

QString header(const QDateTime& now) {
  // The factors are converted before multiplying, so the product is not bound by integer range.
  // For example, 4194304 pages of 4096 bytes print as 16.00.
  const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE)) / double(1ull << 30);
  const QString version = QCoreApplication::applicationVersion();
  QString text = kRule + "           LINUX SYSTEM INFO                      \n" + kRule;
  text += "Export Timestamp : " + dateText(now) + "\n";
  text += "Host Name        : " + QSysInfo::machineHostName() + "\n";
  text += "OS Version       : " + osVersion() + "\n";
  text += "Hardware Model   : " + fileText("/sys/class/dmi/id/product_name").trimmed() + "\n";
  text += "Total Memory     : " + QString::asprintf("%.2f", memory) + " GB\n";
  text += "Processor Count  : " + QString::number(sysconf(_SC_NPROCESSORS_CONF)) +
          " (Active: " + QString::number(sysconf(_SC_NPROCESSORS_ONLN)) + ")\n";
  text += "App Version      : " + (version.isEmpty() ? QString(TESSAVIEW_VERSION) : version) + " (1) BETA\n";
  text += "Process ID       : " + QString::number(GetCurrentProcessId()) + "\n";
  text += kRule + "                  LOG ENTRIES                     \n" + kRule + "\n";
  return text;
}

// NoBlock sends the call without waiting for a reply, so a desktop with no file manager on the bus
// neither delays the export nor makes it fail. The second argument is an empty startup id.
void revealInFileManager(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

}  // namespace

// The one value of now sets the header's timestamp, the start of the log window and the file name,
// so the three agree however long the export takes.
QString UtiLogger::exportSessionLogs(const QDateTime& now) {
  const uint32_t processId = GetCurrentProcessId();
  const std::string subsystem = platform::MainBundleIdentifier().value_or(platform::LogSubsystem());
  QString text = header(now);

  const std::filesystem::path folder = std::filesystem::path(platform::UserLogsDirectory()) / "tessaview";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    ConsoleLinePrint("Failed to create logs directory: " + QString::fromStdString(error.message()));
    return {};
  }

  // The window starts one hour before now: an export at 12:34:56 asks for entries since 11:34:56.
  const std::chrono::system_clock::time_point end{std::chrono::milliseconds(now.toMSecsSinceEpoch())};
  for (const platform::LogEntry& entry : platform::LogStore::Instance().EntriesSince(end - std::chrono::hours(1))) {
    if (entry.subsystem != subsystem || entry.processId != processId) continue;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(entry.time.time_since_epoch()).count();
    text += "[" + dateText(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)) + "] [" +
            QString::fromStdString(entry.category) + "] " + QString::fromStdString(entry.text) + "\n";
  }

  // The name uses local time, while the times inside the file are UTC. Two exports within one
  // second share a name, and the later replaces the earlier.
  const QString path = QString::fromStdString(folder.string()) + "/" +
                       now.toLocalTime().toString("yyyy-MM-dd_HH-mm-ss") + "_tessaview_driver_Linux.log";
  // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
  // leaves no half-written log under the final name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    ConsoleLinePrint("Failed to fetch/write session logs: " + file.errorString());
    return {};
  }
  ConsoleLinePrint("Successfully exported current session logs to: " + path);
  revealInFileManager(path);
  return path;
}
