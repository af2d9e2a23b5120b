#pragma once
// System-log stand-in (the NSLog family): one printf-style line to the
// unified-log store under the application's subsystem.
namespace platform {

void SystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
