/*
 * Works out where the user's settings and logs live and which bundle identity names the settings
 * file. Directories come from the XDG variables, with a fallback below the home directory; nothing
 * is created here. The bundle identity is shared state behind a mutex, and the getters return
 * copies, so a later replacement does not affect a caller's value.
 */
#include "PlatformPaths.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

struct BundleInfo {
  std::optional<std::string> identifier{TESSAVIEW_BUNDLE_ID};
  std::optional<std::string> name{"tessaview"};
};

std::mutex g_BundleLock;
BundleInfo g_Bundle;

std::string HomeDirectory() {
  // An empty HOME counts as unset, and the password database is asked next.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string XdgDirectory(const char* variable, const char* fallback) {
  // Only an absolute path is accepted. With HOME=/home/u, an XDG_CONFIG_HOME of "conf" is ignored
  // and the result is /home/u/.config.
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return HomeDirectory() + "/" + fallback;
}

}  // namespace

std::optional<std::string> MainBundleIdentifier() {
  std::lock_guard guard(g_BundleLock);
  return g_Bundle.identifier;
}

std::optional<std::string> MainBundleName() {
  std::lock_guard guard(g_BundleLock);
  return g_Bundle.name;
}

void MainBundleInfoSetForTesting(std::optional<std::string> identifier, std::optional<std::string> name) {
  std::lock_guard guard(g_BundleLock);
  g_Bundle.identifier = std::move(identifier);
  g_Bundle.name = std::move(name);
}

void MainBundleInfoResetForTesting() {
  std::lock_guard guard(g_BundleLock);
  g_Bundle = BundleInfo{};
}

// Does not read g_Bundle, so replacing the bundle information leaves the log subsystem unchanged.
const char* LogSubsystem() { return TESSAVIEW_BUNDLE_ID; }

std::string UserPreferencesDirectory() { return XdgDirectory("XDG_CONFIG_HOME", ".config"); }
std::string PreferencesFilePath() {
  std::string base;
  // An empty identifier or name is skipped like an absent one, so the file name never shrinks to a
  // bare ".plist".
  if (auto id = MainBundleIdentifier(); id && !id->empty())
    base = *id;
  else if (auto name = MainBundleName(); name && !name->empty())
    base = *name;
  else
    base = "tessaviewSettings";
  return UserPreferencesDirectory() + "/" + base + ".plist";
}

std::string UserLogsDirectory() { return XdgDirectory("XDG_STATE_HOME", ".local/state"); }

}  // namespace platform
