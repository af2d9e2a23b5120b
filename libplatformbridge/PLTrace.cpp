/*
 * Formats debug lines and writes them to log channels kept per category. Each trace function first
 * tests its level against its own atomic mask and returns before any formatting when no bit
 * matches. The two wide-character functions share PLTraceWriteV, which builds prefix and message
 * in one fixed-size buffer, while UtilDebugTrace builds a narrow string of the exact length and
 * picks its channel from the level bits.
 */
#include "PLTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "PLIdentity.h"
#include "PlatformLog.h"
#include "PlatformPaths.h"

// The first two masks start at 0, so the wide-character traces stay silent until a level is set;
// DebugLevel starts at 1, which leaves its lowest bit on.
std::atomic<uint32_t> PLDebugLevel{0};
std::atomic<uint32_t> DebugLevelSLI{0};
std::atomic<PLTraceSink> g_pfnDbgtraceCbSLI{nullptr};
std::atomic<uint32_t> DebugLevel{1};

platform::LogChannel* PLULogger::getChannel(const char* category) {
  // Never destroyed: destructors that run at exit still trace.
  static auto* const lock = new std::mutex;
  static auto* const channels = new std::map<std::string, std::unique_ptr<platform::LogChannel>>;
  std::lock_guard guard(*lock);
  // A null category shares the channel of the empty name. The returned pointer stays usable after
  // the lock is dropped because entries are never removed from the map.
  auto& slot = (*channels)[category ? category : ""];
  if (!slot) slot = std::make_unique<platform::LogChannel>(platform::LogSubsystem(), category ? category : "");
  return slot.get();
}

void OutputDebugStringW(const wchar_t* text) {
  if (!text) return;
  const size_t length = wcslen(text);
  // Four bytes is the longest UTF-8 form of a character, so 10 characters get 41 bytes with the
  // terminator.
  std::vector<char> buffer(4 * length + 1);
  // Text that the current locale cannot express is dropped whole.
  if (wcstombs(buffer.data(), text, buffer.size()) == static_cast<size_t>(-1)) return;
  platform::LogChannel* channel = PLULogger::getChannel("DEFAULT");
  if (channel->IsEnabled(platform::LogType::Default)) channel->Write(platform::LogType::Default, buffer.data());
}

void PLTraceWriteV(const wchar_t* tag, PLTraceIdForm form, PLTraceSink sink, bool sinkReceivesLine,
                   const wchar_t* format, va_list args) {
  if (sink && !sinkReceivesLine) return;
  wchar_t line[PL_TRACE_LINE_CHARS];
  int prefix;
  if (form == PLTraceIdForm::ThreadIdNumber) {
    prefix = swprintf(line, PL_TRACE_LINE_CHARS, L"%ls [%04d:%04d]:", tag, static_cast<int>(GetCurrentProcessId()),
                      static_cast<int>(static_cast<uint32_t>(GetCurrentThreadId())));
  } else {
    char handle[256];
    snprintf(handle, sizeof handle, "%lu", static_cast<unsigned long>(pthread_self()));
    prefix = swprintf(line, PL_TRACE_LINE_CHARS, L"%ls [%04d:%s]:", tag, static_cast<int>(GetCurrentProcessId()),
                      handle);
  }
  // A negative count means the prefix could not be formatted, and adding it to line below would
  // point before the buffer.
  if (prefix < 0) return;
  // On overflow vswprintf leaves the cut text in place; terminate it ourselves.
  if (vswprintf(line + prefix, PL_TRACE_LINE_CHARS - prefix, format, args) < 0)
    line[PL_TRACE_LINE_CHARS - 1] = L'\0';
  if (sink)
    sink(line);
  else
    OutputDebugStringW(line);
}

void PLADebugTrace(uint32_t level, const wchar_t* format, ...) {
  if ((level & PLDebugLevel.load(std::memory_order_relaxed)) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"PL", PLTraceIdForm::ThreadIdNumber, nullptr, false, format, args);
  va_end(args);
}

void PLADbgLevelSet(uint32_t mask) { PLDebugLevel.store(mask, std::memory_order_relaxed); }
extern "C" void tsviewPSDebugLevelSet(uint32_t mask) { PLDebugLevel.store(mask, std::memory_order_relaxed); }

void SLIUtilDebugTrace(uint32_t level, const wchar_t* format, ...) {
  if ((level & DebugLevelSLI.load(std::memory_order_relaxed)) == 0) return;
  va_list args;
  va_start(args, format);
  PLTraceWriteV(L"SLI", PLTraceIdForm::ThreadHandle, g_pfnDbgtraceCbSLI.load(), false, format, args);
  va_end(args);
}

void SLIUtilDebugLevelSet(uint32_t mask, PLTraceSink sink) {
  DebugLevelSLI.store(mask, std::memory_order_relaxed);
  g_pfnDbgtraceCbSLI.store(sink);
}

namespace {

struct LdChannelChoice {
  const char* category;
  platform::LogType type;
};

// Category and type are chosen separately. The first matching bit in list order names the channel,
// so with distinct bits LD_ENCODER_JPEG | LD_INFO goes to encoder_jpeg with type Info. A level
// with none of the listed bits goes to general with type Default.
LdChannelChoice LdChoose(uint32_t level) {
  const char* category = "general";
  for (auto [bit, name] : {std::pair{LD_ERROR, "error"}, std::pair{LD_DISPLAY_MONITOR, "display_monitor"},
                           std::pair{LD_ENCODER_JPEG, "encoder_jpeg"}, std::pair{LD_ENCODER_H264, "encoder_h264"},
                           std::pair{LD_DEBUG, "debug"}, std::pair{LD_INFO, "info"}}) {
    if (level & bit) {
      category = name;
      break;
    }
  }
  platform::LogType type = platform::LogType::Default;
  if (level & LD_ERROR)
    type = platform::LogType::Error;
  else if (level & LD_DEBUG)
    type = platform::LogType::Debug;
  else if (level & LD_INFO)
    type = platform::LogType::Info;
  return {category, type};
}

}  // namespace

void UtilDebugTrace(uint32_t level, const char* format, ...) {
  if (!format || (level & DebugLevel.load(std::memory_order_relaxed)) == 0) return;
  va_list args;
  va_start(args, format);
  // The text is formatted twice, first to measure and then to write. A va_list cannot be used
  // again after the first pass, hence the copy.
  va_list copy;
  va_copy(copy, args);
  const int needed = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  // The extra one is room for the terminator, which lands on the string's own closing null.
  if (needed > 0) vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  char prefix[64];
  snprintf(prefix, sizeof prefix, "LD [%04d:%llu]: ", static_cast<int>(GetCurrentProcessId()),
           static_cast<unsigned long long>(GetCurrentThreadId()));
  const LdChannelChoice choice = LdChoose(level);
  platform::LogChannel* channel = PLULogger::getChannel(choice.category);
  if (channel->IsEnabled(choice.type)) channel->Write(choice.type, prefix + message);
}

void UtilDebugLevelSet(uint32_t mask) { DebugLevel.store(mask, std::memory_order_relaxed); }
