#include "X11ConnectionLoss.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "PLTrace.h"

// Last: its min and max macros break the standard headers.
#include <X11/Xlibint.h>

namespace platform {
namespace {

std::atomic<bool> g_Lost{false};

// Never destroyed: a connection may be lost while the process exits.
struct Observer {
  std::mutex lock;
  std::function<void()> function;
  bool called = false;
};

Observer& ObserverGet() {
  static auto* observer = new Observer;
  return *observer;
}

void ObserverCall() {
  Observer& observer = ObserverGet();
  std::function<void()> function;
  {
    std::lock_guard guard(observer.lock);
    if (!observer.function || observer.called || !g_Lost.load()) return;
    observer.called = true;
    function = observer.function;
  }
  function();
}

// Set while XOpenDisplay runs on the thread: the connection has no handler
// of ours for its end yet.
thread_local bool t_Opening = false;

int ConnectionLost(Display*) {
  X11ServerLostReport();
  // Back in Xlib, a connection that is still being opened ends the process
  // with exit(): the thread waits for the program's end instead.
  if (t_Opening)
    for (;;) pause();
  return 0;
}

// Returning lets the thread go back to its caller with failed results. Xlib
// released the connection's lock for the handlers and its caller releases it
// again on the way out: it is taken back first.
void ConnectionLostContinue(Display* display, void*) { LockDisplay(display); }

}  // namespace

Display* X11DisplayOpen(const char* name) {
  // The server named may be gone, or be another one by now.
  if (X11ServerLost()) return nullptr;
  XSetIOErrorHandler(&ConnectionLost);
  t_Opening = true;
  Display* display = XOpenDisplay(name);
  t_Opening = false;
  if (display) X11ConnectionWatch(display);
  return display;
}

void X11ConnectionWatch(Display* display) {
  // Set again on each connection: a toolkit started later may have set its own.
  XSetIOErrorHandler(&ConnectionLost);
  XSetIOErrorExitHandler(display, &ConnectionLostContinue, nullptr);
}

bool X11ServerLost() { return g_Lost.load(); }

void X11ServerLostReport() {
  if (g_Lost.exchange(true)) return;
  UtilDebugTrace(LD_ERROR, "DisplayServer: the connection to the X server was lost");
  ObserverCall();
}

void X11ServerLostObserverSet(std::function<void()> observer) {
  {
    Observer& current = ObserverGet();
    std::lock_guard guard(current.lock);
    current.function = std::move(observer);
  }
  ObserverCall();
}

}  // namespace platform
