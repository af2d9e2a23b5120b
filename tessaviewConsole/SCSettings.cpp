#include "SCSettings.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>

#include "ConsoleLine.h"
#include "PlatformPaths.h"
#include "PlatformPlistFile.h"

namespace {

using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

struct DiagnosticLevel {
  const char* key;
  uint64_t on;
};

// Written in this order, one write per key.
constexpr DiagnosticLevel kDiagnosticLevels[] = {
    {"DiagnosticEnabled", 1}, {"DebugLevel", 1},     {"DebugLevelAPI", 11}, {"DebugLevelSRV", 87},
    {"DebugLevelCUA", 15},    {"DebugLevelCUI", 15}, {"DebugLevelCNE", 15}, {"DebugLevelCSE", 21},
    {"DebugLevelTAP", 9},     {"DebugLevelIMG", 5},  {"DebugLevelPLS", 1},
};

PlistPtr DictionaryRead(std::string* failure = nullptr) {
  const std::optional<std::string> path = SCSettings::shared().settingsFileURL();
  return PlistPtr(path ? platform::PlistDictionaryRead(*path, failure) : nullptr, plist_free);
}

// The XML form tells a negative integer from an unsigned one above the signed
// range: both have the top bit set in the node's 64-bit value.
bool IntegerNegative(plist_t node) {
  PlistPtr copy(plist_copy(node), plist_free);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(copy.get(), &xml, &length);
  const bool negative = xml && std::string(xml, length).find("<integer>-") != std::string::npos;
  plist_to_xml_free(xml);
  return negative;
}

std::optional<int64_t> ExactInt(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(value);
      if (IntegerNegative(node)) return static_cast<int64_t>(value);
      return std::nullopt;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      // 2^63 itself is out of range; every double below it converts exactly when whole.
      if (value == std::trunc(value) && value >= -0x1p63 && value < 0x1p63) return static_cast<int64_t>(value);
      return std::nullopt;
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value ? 1 : 0;
    }
    default:
      return std::nullopt;
  }
}

// libplist writes a new unsigned node above the signed range as a negative
// number; its XML reader keeps such numbers unsigned, so build them through it.
plist_t UIntNode(uint64_t value) {
  if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return plist_new_uint(value);
  const std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
  plist_t node = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
  return node;
}

// A file that exists but cannot be read is about to be replaced: keep the
// user's data beside it (it may hold the password, so only the user may read
// it). Answers false when it could not be moved, so nothing overwrites it.
bool UnreadableFileSetAside(const std::string& path) {
  const std::string stem =
      path + ".corrupt-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
  std::string aside = stem;
  // link() never replaces an earlier copy, unlike rename().
  for (int n = 1; link(path.c_str(), aside.c_str()) != 0; ++n) {
    if (errno != EEXIST || n > 100) return false;
    aside = stem + "-" + std::to_string(n);
  }
  chmod(aside.c_str(), 0600);
  return unlink(path.c_str()) == 0;
}

// The file's dictionary for a rewrite: empty when there is none, and when it
// cannot be read, after setting the unreadable file aside; null when even
// that failed.
PlistPtr DictionaryForRewrite(const std::string& path) {
  std::string failure;
  PlistPtr root(platform::PlistDictionaryRead(path, &failure), plist_free);
  if (!root && (failure.empty() || UnreadableFileSetAside(path))) root.reset(plist_new_dict());
  return root;
}

// Read-modify-write of the whole file; a failed write keeps the old file.
void ValueSet(const QString& key, plist_t node) {
  const std::optional<std::string> path = SCSettings::shared().settingsFileURL();
  PlistPtr root = path && node ? DictionaryForRewrite(*path) : PlistPtr(nullptr, plist_free);
  if (!root) {
    plist_free(node);
    return;
  }
  plist_dict_set_item(root.get(), key.toUtf8().constData(), node);
  platform::PlistFileWrite(*path, root.get());
}

uint64_t SecureRandom64() {
  uint64_t value = 0;
  for (;;) {
    const ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    if (got < 0 && errno == EINTR) continue;
    // No getrandom: Qt's system generator reads the kernel's source another way.
    return QRandomGenerator::system()->generate64();
  }
}

}  // namespace

SCSettings& SCSettings::shared() {
  static SCSettings instance;
  return instance;
}

std::optional<std::string> SCSettings::settingsFileURL() const { return platform::PreferencesFilePath(); }

std::string SCSettings::settingsFileReadFailure() const {
  std::string failure;
  DictionaryRead(&failure);
  return failure;
}

int64_t SCSettings::getInt(const QString& key, int64_t defaultValue) const {
  return getOptionalInt(key).value_or(defaultValue);
}

std::optional<int64_t> SCSettings::getOptionalInt(const QString& key) const {
  PlistPtr root = DictionaryRead();
  if (!root) return std::nullopt;
  plist_t node = plist_dict_get_item(root.get(), key.toUtf8().constData());
  return node ? ExactInt(node) : std::nullopt;
}

std::optional<QString> SCSettings::getOptionalString(const QString& key) const {
  PlistPtr root = DictionaryRead();
  if (!root) return std::nullopt;
  plist_t node = plist_dict_get_item(root.get(), key.toUtf8().constData());
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  const char* text = platform::PlistTextGet(node);
  return QString::fromUtf8(text ? text : "");
}

void SCSettings::setUInt(const QString& key, uint64_t value) const { ValueSet(key, UIntNode(value)); }

void SCSettings::setString(const QString& key, const QString& value) const {
  ValueSet(key, plist_new_string(value.toUtf8().constData()));
}

void SCSettings::clearSettings() const {
  const std::optional<std::string> path = settingsFileURL();
  if (!path) {
    ConsoleLinePrint("Failed to retrieve plist path.");
    return;
  }
  PlistPtr empty(plist_new_dict(), plist_free);
  std::string error = "the unreadable settings file could not be set aside";
  if (!DictionaryForRewrite(*path) || !platform::PlistFileWrite(*path, empty.get(), &error)) {
    ConsoleLinePrint("Failed to Settings: " + QString::fromStdString(error));
    return;
  }
  ConsoleLinePrint("Settings cleared successfully.");
  writeDefaultSettings();
}

void SCSettings::writeDefaultSettings() const {
  setUInt("ConnectionLossDelayMS", 45000);
  setUInt("ConnectionCloseDelay", 0);
}

void SCSettings::enableDiagnostics() const {
  for (const DiagnosticLevel& level : kDiagnosticLevels) setUInt(level.key, level.on);
}

void SCSettings::disableDiagnostics() const {
  for (const DiagnosticLevel& level : kDiagnosticLevels) setUInt(level.key, 0);
}

QString SCSettings::generatePassword() const {
  QString password;
  for (int draw = 0; draw < 8; ++draw)
    password += QString::asprintf("%X", static_cast<unsigned>(SecureRandom64() >> 60));
  return password;
}
