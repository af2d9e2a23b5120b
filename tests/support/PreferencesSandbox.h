#pragma once
// Points the preferences store at a private temporary folder for one test and
// starts it from an empty file; the folder goes away with the object.
#include <string>

class PreferencesSandbox {
 public:
  PreferencesSandbox();
  ~PreferencesSandbox();
  PreferencesSandbox(const PreferencesSandbox&) = delete;
  PreferencesSandbox& operator=(const PreferencesSandbox&) = delete;

  // Replaces the file with the given <dict> body, as the console would, without
  // reloading the store.
  void FileWrite(const std::string& dictBody) const;
  std::string FileRead() const;
  std::string FilePath() const;

 private:
  std::string m_Directory;
  std::string m_SavedConfigHome;
  bool m_HadConfigHome = false;
};
