/*
 * Remembers the construction time and asks the shared log store anew on each call, so entries
 * written later are found too.
 */
#include "LogCapture.h"

LogCapture::LogCapture() : m_Start(std::chrono::system_clock::now()) {}

std::vector<platform::LogEntry> LogCapture::Entries() const {
  return platform::LogStore::Instance().EntriesSince(m_Start);
}

std::vector<std::string> LogCapture::Lines(const std::string& fragment) const {
  std::vector<std::string> out;
  for (const auto& e : Entries())
    if (e.text.find(fragment) != std::string::npos) out.push_back(e.text);
  return out;
}
