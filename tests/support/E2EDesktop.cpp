/*
 * Gives end-to-end tests a hand on the X desktop: it lists displays, paints colours and patterns
 * on the root window, and opens a window that records keys and clicks. The drawing, pointer and
 * event methods all share one connection and need it open, so callers check for that after
 * construction. Methods that change the screen end with XSync, so the server has handled the
 * request when they return. The event methods work on the window last opened by WindowOpen.
 */
#include "E2EDesktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "E2EEngine.h"
#include "Eventually.h"

std::vector<platform::DisplayInfo> E2EVirtualDisplaysGet() {
  std::vector<platform::DisplayInfo> displays;
  for (const platform::DisplayInfo& display : platform::ActiveDisplays())
    if (!display.main) displays.push_back(display);
  return displays;
}

std::vector<platform::DisplayInfo> E2EVirtualDisplaysAwait(size_t count) {
  std::vector<platform::DisplayInfo> displays;
  // Each poll stores its list, so the caller gets the very snapshot that had the right count. A
  // timeout gives an empty list.
  if (!EventuallyTrue([&] { return (displays = E2EVirtualDisplaysGet()).size() == count; }, kE2EWaitLimit)) return {};
  return displays;
}

size_t E2EXMonitorCountGet() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  int count = 0;
  // True asks for active monitors only. The count stays 0 if the query fails, as it does without a
  // display.
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (monitors) XRRFreeMonitors(monitors);
  XCloseDisplay(display);
  return static_cast<size_t>(count);
}

E2EDesktop::E2EDesktop() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  m_Display = display;
  m_Gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
}

E2EDesktop::~E2EDesktop() {
  if (!m_Display) return;
  auto* display = static_cast<Display*>(m_Display);
  // The destructor destroys just the window held in m_Window, then frees the graphics context
  // while the connection is still open.
  if (m_Window) XDestroyWindow(display, m_Window);
  XFreeGC(display, static_cast<GC>(m_Gc));
  XCloseDisplay(display);
}

void E2EDesktop::RectFill(int x, int y, int width, int height, uint32_t rgb) {
  auto* display = static_cast<Display*>(m_Display);
  auto gc = static_cast<GC>(m_Gc);
  XSetForeground(display, gc, rgb);
  XFillRectangle(display, DefaultRootWindow(display), gc, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XSync(display, False);
}

uint32_t E2EDesktop::PatternColourAt(int dx, int dy, int block, int phase) {
  // Saturated, well-separated colours survive chroma subsampling inside a
  // block.
  static constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                          0xFF00FF, 0xFFFFFF, 0x000000, 0x808080};
  // With block 16 and phase 0, the point (32, 16) gives 2 * 7 + 1 * 3 = 17, and 17 % 9 = 8 is
  // grey; phase 1 gives 24 % 9 = 6, white. A step right moves the index by 7 and a step down by 3,
  // neither a multiple of 9, so blocks sharing an edge differ, and a phase step recolours every
  // block.
  const int index = (dx / block + phase) * 7 + (dy / block) * 3;
  return kColours[index % 9];
}

void E2EDesktop::PatternDraw(int x, int y, int width, int height, int block, int phase) {
  // The pattern is built off screen and shown with a single copy, so the blocks do not appear on
  // the desktop one by one.
  const unsigned long pixmap = PatternPixmapCreate(width, height, block, phase);
  PixmapShow(pixmap, x, y, width, height);
  PixmapFree(pixmap);
}

unsigned long E2EDesktop::PatternPixmapCreate(int width, int height, int block, int phase) {
  auto* display = static_cast<Display*>(m_Display);
  auto gc = static_cast<GC>(m_Gc);
  // The depth has to equal that of the root window, or XCopyArea would refuse the copy later. The
  // caller owns the pixmap and returns it through PixmapFree.
  const Pixmap pixmap =
      XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
  for (int dy = 0; dy < height; dy += block)
    for (int dx = 0; dx < width; dx += block) {
      XSetForeground(display, gc, PatternColourAt(dx, dy, block, phase));
      // The last column and row are cut to size: for a width of 100 and blocks of 32, the fourth
      // block starts at 96 and is 4 wide.
      XFillRectangle(display, pixmap, gc, dx, dy, static_cast<unsigned>(std::min(block, width - dx)),
                     static_cast<unsigned>(std::min(block, height - dy)));
    }
  return pixmap;
}

void E2EDesktop::PixmapShow(unsigned long pixmap, int x, int y, int width, int height) {
  auto* display = static_cast<Display*>(m_Display);
  XCopyArea(display, pixmap, DefaultRootWindow(display), static_cast<GC>(m_Gc), 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height), x, y);
  XSync(display, False);
}

void E2EDesktop::PixmapFree(unsigned long pixmap) {
  if (pixmap) XFreePixmap(static_cast<Display*>(m_Display), pixmap);
}

void E2EDesktop::Sync() { XSync(static_cast<Display*>(m_Display), False); }

unsigned long E2EDesktop::WindowOpen(int x, int y, int width, int height) {
  auto* display = static_cast<Display*>(m_Display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no window manager: placed where asked
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | ExposureMask;
  m_Window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(display, m_Window);
  XEvent event;
  // Blocks with no time limit until the first Expose. The wait is needed because XSetInputFocus
  // fails on a window that is not yet viewable.
  XWindowEvent(display, m_Window, ExposureMask, &event);  // mapped and viewable
  XSetInputFocus(display, m_Window, RevertToParent, CurrentTime);
  XSync(display, False);
  return m_Window;
}

void E2EDesktop::PointerWarp(int x, int y) {
  auto* display = static_cast<Display*>(m_Display);
  // With no source window the move is unconditional, and x and y are absolute desktop coordinates.
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
}

bool E2EDesktop::PointerGet(int& x, int& y) {
  auto* display = static_cast<Display*>(m_Display);
  Window root, child;
  int windowX, windowY;
  unsigned int mask;
  return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
}

namespace {

int XEventType(E2EWindowEvent type) {
  switch (type) {
    case E2EWindowEvent::Key:
      return KeyPress;
    case E2EWindowEvent::ButtonDown:
      return ButtonPress;
    case E2EWindowEvent::ButtonUp:
      break;
  }
  return ButtonRelease;
}

}  // namespace

// Waits for one event type and leaves all others in the queue, so key and button waits can be made
// in any order.
bool E2EDesktop::EventTake_(int type, void* taken, int limitMs) {
  auto* display = static_cast<Display*>(m_Display);
  auto* event = static_cast<XEvent*>(taken);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    // When nothing matches, this also flushes pending requests, so the server has them before the
    // poll below.
    if (XCheckTypedWindowEvent(display, m_Window, type, event)) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{ConnectionNumber(display), POLLIN, 0};
    // At most 100 ms per poll, so the queue is looked at again regularly even if the socket stays
    // quiet.
    poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
  }
}

bool E2EDesktop::EventWait(E2EWindowEvent kind, int& first, int& second, int limitMs) {
  const int type = XEventType(kind);
  XEvent event;
  if (!EventTake_(type, &event, limitMs)) return false;
  if (type == KeyPress) {
    // Index 0 is the keysym without Shift: a typed 'A' comes back as XK_a, with Shift showing in
    // the state stored in second.
    first = static_cast<int>(XLookupKeysym(&event.xkey, 0));
    second = static_cast<int>(event.xkey.state);
  } else {
    first = event.xbutton.x_root;
    second = event.xbutton.y_root;
  }
  return true;
}

bool E2EDesktop::ButtonWait(E2EWindowEvent kind, int& button, int& x, int& y, int limitMs) {
  XEvent event;
  // A key event has no button number to return, so that kind is refused before anything leaves the
  // queue.
  if (kind == E2EWindowEvent::Key || !EventTake_(XEventType(kind), &event, limitMs)) return false;
  button = static_cast<int>(event.xbutton.button);
  x = event.xbutton.x_root;
  y = event.xbutton.y_root;
  return true;
}

bool E2EDesktop::EventQueued(E2EWindowEvent kind) {
  auto* display = static_cast<Display*>(m_Display);
  // The round trip brings in events the server has already sent, so a false result is not just a
  // matter of timing.
  XSync(display, False);
  XEvent event;
  if (!XCheckTypedWindowEvent(display, m_Window, XEventType(kind), &event)) return false;
  // The check took the event out; putting it back at the head of the queue lets a later wait still
  // find it.
  XPutBackEvent(display, &event);
  return true;
}
