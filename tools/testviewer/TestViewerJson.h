#pragma once
// One JSON object built field by field, written as a single line.
#include <cstdint>
#include <string>

class TestViewerJson {
 public:
  TestViewerJson& Add(const std::string& key, int64_t value);
  TestViewerJson& Add(const std::string& key, bool value);
  TestViewerJson& Add(const std::string& key, const std::string& value);
  TestViewerJson& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
  // value is already JSON (an object, an array or null).
  TestViewerJson& AddRaw(const std::string& key, const std::string& value);
  std::string Text() const { return "{" + m_Body + "}"; }

  static std::string Quote(const std::string& text);

 private:
  std::string m_Body;
};
