#pragma once
// Unified-log stand-in: channels by (subsystem, category) and an in-process
// store of recent entries, each line also forwarded to syslog(3).
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class LogType { Default, Info, Debug, Error };

struct LogEntry {
  std::chrono::system_clock::time_point time;
  uint32_t processId = 0;
  uint64_t threadId = 0;
  std::string subsystem;
  std::string category;
  LogType type = LogType::Default;
  std::string text;
};

class LogChannel {
 public:
  LogChannel(std::string subsystem, std::string category);
  bool IsEnabled(LogType type) const;
  void Write(LogType type, const std::string& text) const;
  const std::string& Category() const { return m_Category; }

 private:
  std::string m_Subsystem;
  std::string m_Category;
};

// Keeps the last hour of entries within a bounded amount of memory.
class LogStore {
 public:
  static LogStore& Instance();
  void Append(LogEntry entry);
  std::vector<LogEntry> EntriesSince(std::chrono::system_clock::time_point since) const;
  void Clear();

  static constexpr size_t kMaxBytes = 32u << 20;
  static constexpr std::chrono::hours kKeep{1};

 private:
  mutable std::mutex m_Lock;
  std::deque<LogEntry> m_Entries;
  size_t m_Bytes = 0;
};

}  // namespace platform
