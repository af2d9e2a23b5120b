#pragma once
// Turns X protocol errors into results: Xlib's default handler ends the
// process. Errors are reported to the thread whose request caused them (one
// X connection per thread).
#include <X11/Xlib.h>

namespace platform {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  // Waits for the server to process the requests so far; the first X error
  // code since construction, 0 when none.
  int Sync();

 private:
  Display* m_Display;
};

}  // namespace platform
