#pragma once
// The console's access to the preferences property list it shares with the
// engine's store. Stateless: every get re-reads the file, every set rewrites
// the whole file atomically, so nothing is ever cached on this side.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class SCSettings {
 public:
  static SCSettings& shared();

  // The same file that the engine's store opens.
  std::optional<std::string> settingsFileURL() const;
  // Why the file exists but cannot be read (not a property list, no read
  // permission...); empty when it can be read or does not exist.
  std::string settingsFileReadFailure() const;

  int64_t getInt(const QString& key, int64_t defaultValue) const;
  // Absent unless the value converts exactly to a signed 64-bit integer.
  std::optional<int64_t> getOptionalInt(const QString& key) const;
  // Absent unless the value is text.
  std::optional<QString> getOptionalString(const QString& key) const;

  void setUInt(const QString& key, uint64_t value) const;
  void setString(const QString& key, const QString& value) const;

  void clearSettings() const;
  void writeDefaultSettings() const;
  void enableDiagnostics() const;
  void disableDiagnostics() const;
  // Eight upper-case hexadecimal digits from the system's secure random source.
  QString generatePassword() const;
};
