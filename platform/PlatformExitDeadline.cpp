/*
 * Ends the process from a detached sleeping thread; _exit also skips atexit handlers, and later
 * calls change neither deadline nor status.
 */
#include "PlatformExitDeadline.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

void ExitDeadlineArm(uint32_t milliseconds, int status) {
  static std::once_flag armed;
  std::call_once(armed, [milliseconds, status] {
    std::thread([milliseconds, status] {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      _exit(status);
    }).detach();
  });
}

}  // namespace platform
