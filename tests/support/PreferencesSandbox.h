#pragma once
// Points the preferences store at a private temporary folder for one test and
// starts it from an empty file; the folder goes away with the object.
#include <optional>
#include <string>

#include "ScopedEnvironmentVariable.h"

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
  // The text of the key's value as the file holds it ("45000", "0A1B2C3D"),
  // or none when the key is absent.
  std::optional<std::string> ValueText(const std::string& key) const;
  std::string FilePath() const;

 private:
  std::string m_Directory;
  std::optional<ScopedEnvironmentVariable> m_ConfigHome;
};
