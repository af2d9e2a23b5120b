/*
 * Gives a test its own preferences file by redirecting XDG_CONFIG_HOME, then has the process-wide
 * store reload from it. The path is asked from the store each time, so the variable must be set
 * before the first write and restored only after the last reload.
 */
#include "PreferencesSandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "PLUPList.h"

PreferencesSandbox::PreferencesSandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaview-prefs-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string itself then holds the folder's name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_Directory = pattern;
  m_ConfigHome.emplace("XDG_CONFIG_HOME", m_Directory);
  FileWrite("");
  PLUPList::GetInstance().Load();
}

PreferencesSandbox::~PreferencesSandbox() {
  // Leave the store empty so nothing of this test reaches the next one.
  FileWrite("");
  PLUPList::GetInstance().Load();
  m_ConfigHome.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_Directory, ignored);
}

std::string PreferencesSandbox::FilePath() const { return PLUPList::GetInstance().PlistPathGet(); }

// The body goes in unescaped, so the caller supplies complete plist elements.
void PreferencesSandbox::FileWrite(const std::string& dictBody) const {
  std::ofstream out(FilePath(), std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
      << dictBody << "</dict>\n</plist>\n";
}

std::string PreferencesSandbox::FileRead() const {
  std::ifstream in(FilePath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> PreferencesSandbox::ValueText(const std::string& key) const {
  const std::string text = FileRead();
  const std::string name = "<key>" + key + "</key>";
  const size_t at = text.find(name);
  if (at == std::string::npos) return std::nullopt;
  // Skips the tag after the key and takes the text up to the next one: an integer element holding
  // 45000 gives "45000". Entities stay encoded.
  const size_t value = text.find('>', text.find('<', at + name.size())) + 1;
  return text.substr(value, text.find('<', value) - value);
}
