#pragma once
// Bundle identity and the user's Library folders (XDG base directories).
#include <optional>
#include <string>

namespace platform {

// The main bundle's identifier and name; either may be absent.
std::optional<std::string> MainBundleIdentifier();
std::optional<std::string> MainBundleName();
// Tests replace the bundle information; nullopt values model a bundle without them.
void MainBundleInfoSetForTesting(std::optional<std::string> identifier, std::optional<std::string> name);
void MainBundleInfoResetForTesting();

// The fixed subsystem of every log line: the console's bundle identifier.
const char* LogSubsystem();

// "Preferences": $XDG_CONFIG_HOME, default ~/.config.
std::string UserPreferencesDirectory();
// The preferences property list shared by the engine and the console:
// <Preferences>/<bundle identifier, else bundle name, else "tessaviewSettings">.plist.
std::string PreferencesFilePath();
// "Logs": $XDG_STATE_HOME, default ~/.local/state.
std::string UserLogsDirectory();

}  // namespace platform
