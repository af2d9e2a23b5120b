/*
 * Finds the console's window by process id and title among the root window's children, then drives
 * it as a user would, with a close request or a key press. The error handler set by the
 * constructor applies to the whole process; with it, a request on a vanished window fails quietly
 * and the helpers return 0, false, -1 or an empty string.
 */
#include "ConsoleWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <filesystem>

namespace {

const char* const kTitle = "tessaview Driver Console";

}  // namespace

std::string ConsolePathGet() {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tessaviewConsole" / "tessaviewConsole").string();
}

ConsoleWindowProbe::ConsoleWindowProbe() : m_Display(XOpenDisplay(nullptr)) {
  // The console may destroy a window between the probe's requests.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

ConsoleWindowProbe::~ConsoleWindowProbe() {
  if (m_Display) XCloseDisplay(m_Display);
}

Window ConsoleWindowProbe::Find(pid_t pid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(m_Display, DefaultRootWindow(m_Display), &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // The process may own other top-level windows, so the title has to match as well; the search
  // ends at the first hit.
  for (unsigned i = 0; i < count && !found; ++i)
    if (PidGet(children[i]) == pid && TitleGet(children[i]) == kTitle) found = children[i];
  if (children) XFree(children);
  return found;
}

bool ConsoleWindowProbe::Viewable(Window window) {
  // IsViewable means that the window and all its ancestors are mapped. A window of 0 gives false
  // without asking the server.
  XWindowAttributes attributes{};
  return window && XGetWindowAttributes(m_Display, window, &attributes) && attributes.map_state == IsViewable;
}

void ConsoleWindowProbe::Close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
  // Format 32 passes the data as longs: first the protocol atom, then a timestamp.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(m_Display, window, False, NoEventMask, &event);
  XFlush(m_Display);
}

void ConsoleWindowProbe::SpacePress(Window window) {
  // XTest keys go to whichever window has the focus, so it is set before the press.
  XSetInputFocus(m_Display, window, RevertToParent, CurrentTime);
  const KeyCode space = XKeysymToKeycode(m_Display, XK_space);
  XTestFakeKeyEvent(m_Display, space, True, CurrentTime);
  XTestFakeKeyEvent(m_Display, space, False, CurrentTime);
  XSync(m_Display, False);
}

// Gives -1 when the property is missing, which matches no process.
long ConsoleWindowProbe::PidGet(Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(m_Display, window, XInternAtom(m_Display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data && items == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

std::string ConsoleWindowProbe::TitleGet(Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(m_Display, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}
