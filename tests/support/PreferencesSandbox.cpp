#include "PreferencesSandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "PLUPList.h"

PreferencesSandbox::PreferencesSandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaview-prefs-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_Directory = pattern;
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
    m_HadConfigHome = true;
    m_SavedConfigHome = old;
  }
  setenv("XDG_CONFIG_HOME", m_Directory.c_str(), 1);
  FileWrite("");
  PLUPList::GetInstance().Load();
}

PreferencesSandbox::~PreferencesSandbox() {
  // Leave the store empty so nothing of this test reaches the next one.
  FileWrite("");
  PLUPList::GetInstance().Load();
  if (m_HadConfigHome)
    setenv("XDG_CONFIG_HOME", m_SavedConfigHome.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::error_code ignored;
  std::filesystem::remove_all(m_Directory, ignored);
}

std::string PreferencesSandbox::FilePath() const { return PLUPList::GetInstance().PlistPathGet(); }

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
