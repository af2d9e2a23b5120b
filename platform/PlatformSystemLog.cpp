#include "PlatformSystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "PlatformLog.h"
#include "PlatformPaths.h"

namespace platform {

void SystemLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  const int length = vasprintf(&text, format, args);
  va_end(args);
  if (length < 0) return;
  // Never destroyed: callers may log while the process exits.
  static const LogChannel* const channel = new LogChannel(LogSubsystem(), "");
  channel->Write(LogType::Default, text);
  free(text);
}

}  // namespace platform
