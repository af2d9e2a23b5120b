#pragma once
// The X server going away (the session ended, the server was stopped) as one
// notice for the whole process. Xlib's own answer is exit() on whichever
// thread saw the broken connection, which runs the process's destructors
// under threads still at work.
#include <X11/Xlib.h>

#include <functional>

namespace platform {

// XOpenDisplay (null: DISPLAY), for a connection whose loss is reported
// instead of ending the process: the thread that sees the loss gets failed
// results back from Xlib (a loss while the connection is being opened holds
// the thread for good). Null once the server was lost. Every Xlib connection
// of the process is opened here or handed to X11ConnectionWatch.
Display* X11DisplayOpen(const char* name);
// The same for a connection opened by a toolkit.
void X11ConnectionWatch(Display* display);

// True once a connection to the X server was lost. Xlib leaves a lost
// connection locked to the thread that saw the loss: a connection used by
// several threads is asked whether it may be used under their common lock,
// and is not used again once this is true.
bool X11ServerLost();
// Reports the loss; the first report calls the observer.
void X11ServerLostReport();
// Called once, on the thread that noticed the loss (possibly from inside
// Xlib, so it must not use X); it should only hand the work on. Set after the
// loss, it is called at once.
void X11ServerLostObserverSet(std::function<void()> observer);

}  // namespace platform
