#pragma once
// The console program for tests that run it as the user does: where it is
// built, and its window as the X server sees it.
#include <sys/types.h>

#include <string>

// Last: its macros clash with the test framework's names.
#include <X11/Xlib.h>

// build/tessaviewConsole/tessaviewConsole beside the build/tests folder of this binary.
std::string ConsolePathGet();

// On its own connection to the X server named by DISPLAY.
class ConsoleWindowProbe {
 public:
  ConsoleWindowProbe();
  ~ConsoleWindowProbe();
  ConsoleWindowProbe(const ConsoleWindowProbe&) = delete;
  ConsoleWindowProbe& operator=(const ConsoleWindowProbe&) = delete;

  // The shown top-level window of the process with the console's title, or 0.
  Window Find(pid_t pid);
  bool Viewable(Window window);
  // What the window manager's close button sends.
  void Close(Window window);
  // Focuses the window and presses the space bar: the focused button clicks.
  void SpacePress(Window window);

 private:
  long PidGet(Window window);
  std::string TitleGet(Window window);

  Display* m_Display;
};
