#pragma once
// Reads what was written to the unified-log store since the capture began.
#include <chrono>
#include <string>
#include <vector>

#include "PlatformLog.h"

class LogCapture {
 public:
  LogCapture();
  std::vector<platform::LogEntry> Entries() const;
  // Texts of the entries since construction that contain the fragment.
  std::vector<std::string> Lines(const std::string& fragment = "") const;
  bool Contains(const std::string& fragment) const { return !Lines(fragment).empty(); }

 private:
  std::chrono::system_clock::time_point m_Start;
};
