/*
 * Records the first X error per thread through one process-wide handler, installed by the first
 * trap.
 */
#include "X11ErrorTrap.h"

#include <mutex>

namespace platform {
namespace {

thread_local int t_FirstError = 0;

int RecordError(Display*, XErrorEvent* event) {
  if (t_FirstError == 0) t_FirstError = event->error_code;
  return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_Display(display) {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetErrorHandler(&RecordError); });
  // Errors from earlier requests arrive during this sync, so the reset below discards them.
  XSync(m_Display, False);
  t_FirstError = 0;
}

int X11ErrorTrap::Sync() {
  XSync(m_Display, False);
  return t_FirstError;
}

}  // namespace platform
