#pragma once
// Launch at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop starts the console.
#include <QString>

class QAbstractButton;

class UtilLoginItemManager {
 public:
  static UtilLoginItemManager& shared();

  // On when the entry exists and is not hidden.
  bool isLaunchAtLoginEnabled() const;
  // The checkbox's new state is the wish: on writes the entry, off removes it.
  // A failure prints its line and flips the checkbox back; false then.
  bool toggleLaunchAtLogin(QAbstractButton* checkbox);

  static QString autostartPath();
  // The Exec value that starts program, quoted as desktop entries require.
  static QString desktopExecValue(const QString& program);
};
