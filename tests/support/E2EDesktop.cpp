#include "E2EDesktop.h"

#include <X11/Xlib.h>

#include <algorithm>

std::vector<platform::DisplayInfo> E2EVirtualDisplaysGet() {
  std::vector<platform::DisplayInfo> displays;
  for (const platform::DisplayInfo& display : platform::ActiveDisplays())
    if (!display.main) displays.push_back(display);
  return displays;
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

uint32_t E2EDesktop::PatternColourAt(int dx, int dy, int block) {
  // Saturated, well-separated colours survive chroma subsampling inside a
  // block.
  static constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                          0xFF00FF, 0xFFFFFF, 0x000000, 0x808080};
  const int index = (dx / block) * 7 + (dy / block) * 3;
  return kColours[index % 9];
}

void E2EDesktop::PatternDraw(int x, int y, int width, int height, int block) {
  auto* display = static_cast<Display*>(m_Display);
  auto gc = static_cast<GC>(m_Gc);
  for (int dy = 0; dy < height; dy += block)
    for (int dx = 0; dx < width; dx += block) {
      XSetForeground(display, gc, PatternColourAt(dx, dy, block));
      XFillRectangle(display, DefaultRootWindow(display), gc, x + dx, y + dy,
                     static_cast<unsigned>(std::min(block, width - dx)),
                     static_cast<unsigned>(std::min(block, height - dy)));
    }
  XSync(display, False);
}
