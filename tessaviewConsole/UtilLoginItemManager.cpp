/*
 * Keeps launch at login as a single desktop file whose presence is the setting. Reading, writing
 * and removing all go through autostartPath, so they act on the same file, and no copy of the
 * state is held in memory. toggleLaunchAtLogin turns the checkbox state into a write or a removal,
 * both of which report failure as a non-empty error text.
 */
#include "UtilLoginItemManager.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>

#include "ConsoleLine.h"
#include "PlatformPaths.h"

namespace {

// The autostart spec: an entry with Hidden=true counts as deleted.
bool entryHidden(const QString& text) {
  // Hidden counts only inside the main group; the same key in another group is ignored. The first
  // one found decides, and only the exact text true hides the entry.
  bool inMainGroup = false;
  for (const QString& raw : text.split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith('[')) {
      inMainGroup = line == "[Desktop Entry]";
    } else if (inMainGroup && line.section('=', 0, 0).trimmed() == "Hidden") {
      return line.section('=', 1).trimmed() == "true";
    }
  }
  return false;
}

// Writes the entry atomically; the error text when that failed.
QString entryWrite() {
  const QString path = UtilLoginItemManager::autostartPath();
  std::error_code error;
  // The autostart folder may not exist yet, and QSaveFile does not create missing directories.
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path(), error);
  if (error) return QString::fromStdString(error.message());
  const QString name = QString::fromStdString(platform::MainBundleName().value_or("tessaview"));
  const QString text = "[Desktop Entry]\nType=Application\nName=" + name +
                       "\nExec=" + UtilLoginItemManager::desktopExecValue(QCoreApplication::applicationFilePath()) +
                       "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) return file.errorString();
  return {};
}

QString entryRemove() {
  QFile file(UtilLoginItemManager::autostartPath());
  // A file that is already gone counts as removed, so switching off twice is no error.
  if (!file.exists() || file.remove()) return {};
  return file.errorString();
}

}  // namespace

UtilLoginItemManager& UtilLoginItemManager::shared() {
  static UtilLoginItemManager instance;
  return instance;
}

bool UtilLoginItemManager::isLaunchAtLoginEnabled() const {
  QFile file(autostartPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  return !entryHidden(QString::fromUtf8(file.readAll()));
}

bool UtilLoginItemManager::toggleLaunchAtLogin(QAbstractButton* checkbox) {
  const bool wish = checkbox->isChecked();
  const QString error = wish ? entryWrite() : entryRemove();
  if (error.isEmpty()) {
    ConsoleLinePrint(wish ? "Successfully registered for launch at login."
                   : "Successfully unregistered from launch at login.");
    return true;
  }
  ConsoleLinePrint("Failed to update login item: " + error);
  // setChecked does not emit clicked, so a handler connected to that signal is not run again by
  // the flip back.
  checkbox->setChecked(!wish);
  return false;
}

QString UtilLoginItemManager::autostartPath() {
  const std::string identifier = platform::MainBundleIdentifier().value_or(platform::LogSubsystem());
  return QString::fromStdString(platform::UserPreferencesDirectory() + "/autostart/" + identifier + ".desktop");
}

// Two layers of escaping are applied in order. The path /opt/a$b first becomes "/opt/a\$b" in
// quotes, then its backslash is doubled to give "/opt/a\\$b". A path without reserved characters
// gets no quotes.
QString UtilLoginItemManager::desktopExecValue(const QString& program) {
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  QString argument = program;
  if (std::any_of(program.begin(), program.end(), [](QChar c) { return kReserved.contains(c); })) {
    argument = "\"";
    for (QChar c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += "\"";
  }
  // Then the escapes of every string value, and % kept from field codes.
  QString value;
  // This pass must come second, as it also has to double the backslashes added by the quoting. A
  // percent sign is doubled, so 100% is written as 100%%.
  for (QChar c : argument) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\t')
      value += "\\t";
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return value;
}
