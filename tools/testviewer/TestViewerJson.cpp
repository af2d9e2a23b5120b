/*
 * Appends each field to one growing body string: the typed Add overloads turn their value into
 * JSON text and hand it to AddRaw, which writes the comma, the quoted key and the value.
 */
#include "TestViewerJson.h"

#include <cstdio>

TestViewerJson& TestViewerJson::Add(const std::string& key, int64_t value) {
  return AddRaw(key, std::to_string(value));
}

TestViewerJson& TestViewerJson::Add(const std::string& key, bool value) {
  return AddRaw(key, value ? "true" : "false");
}

TestViewerJson& TestViewerJson::Add(const std::string& key, const std::string& value) {
  return AddRaw(key, Quote(value));
}

TestViewerJson& TestViewerJson::AddRaw(const std::string& key, const std::string& value) {
  if (!m_Body.empty()) m_Body += ',';
  m_Body += Quote(key) + ':' + value;
  return *this;
}

std::string TestViewerJson::Quote(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + '"';
}
