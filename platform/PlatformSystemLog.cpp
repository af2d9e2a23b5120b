#include "PlatformSystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "PlatformLog.h"
#include "PlatformPaths.h"

namespace platform {

void SystemLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int needed = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  if (needed > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  static const LogChannel channel(LogSubsystem(), "");
  channel.Write(LogType::Default, text);
}

}  // namespace platform
