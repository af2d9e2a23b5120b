/*
 * Turns each line written to a channel into a timestamped entry, forwards the line to syslog and
 * then moves the entry into a process-wide queue in memory. Channels hold only their two labels
 * and share the one store, whose mutex guards both the queue and its byte count. Old entries are
 * dropped when a new one is appended, not by a timer.
 */
#include "PlatformLog.h"

#include <syslog.h>

#include "PLIdentity.h"

namespace platform {

LogChannel::LogChannel(std::string subsystem, std::string category)
    : m_Subsystem(std::move(subsystem)), m_Category(std::move(category)) {}

bool LogChannel::IsEnabled(LogType) const { return true; }

void LogChannel::Write(LogType type, const std::string& text) const {
  LogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.processId = GetCurrentProcessId();
  entry.threadId = GetCurrentThreadId();
  entry.subsystem = m_Subsystem;
  entry.category = m_Category;
  entry.type = type;
  entry.text = text;
  int priority = LOG_NOTICE;
  switch (type) {
    case LogType::Error: priority = LOG_ERR; break;
    case LogType::Info: priority = LOG_INFO; break;
    case LogType::Debug: priority = LOG_DEBUG; break;
    case LogType::Default: break;
  }
  syslog(LOG_USER | priority, "[%s:%s] %s", m_Subsystem.c_str(), m_Category.c_str(), text.c_str());
  LogStore::Instance().Append(std::move(entry));
}

LogStore& LogStore::Instance() {
  // Never destroyed: destructors that run at exit still trace into it.
  static LogStore* const store = new LogStore;
  return *store;
}

void LogStore::Append(LogEntry entry) {
  const auto cutoff = entry.time - kKeep;
  std::lock_guard guard(m_Lock);
  // Counted before the move, which may leave entry.text empty; the trimming below subtracts the
  // same sum.
  m_Bytes += entry.text.size() + sizeof(LogEntry);
  m_Entries.push_back(std::move(entry));
  // Drops from the oldest end until the size limit holds and the front entry is recent enough. A
  // single entry larger than kMaxBytes empties the queue, itself included, and brings m_Bytes back
  // to 0.
  while (!m_Entries.empty() && (m_Bytes > kMaxBytes || m_Entries.front().time < cutoff)) {
    m_Bytes -= m_Entries.front().text.size() + sizeof(LogEntry);
    m_Entries.pop_front();
  }
}

std::vector<LogEntry> LogStore::EntriesSince(std::chrono::system_clock::time_point since) const {
  std::lock_guard guard(m_Lock);
  std::vector<LogEntry> out;
  for (const auto& e : m_Entries)
    if (e.time >= since) out.push_back(e);
  return out;
}

void LogStore::Clear() {
  std::lock_guard guard(m_Lock);
  m_Entries.clear();
  m_Bytes = 0;
}

}  // namespace platform
