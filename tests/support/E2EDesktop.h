#pragma once
// The test's own view of the X desktop: the virtual monitors in the active
// display list, and drawing into them with Xlib as an application would.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PlatformDisplayList.h"

// The active displays other than the main one.
std::vector<platform::DisplayInfo> E2EVirtualDisplaysGet();
// Waits until there are count of them; empty when the limit passed first.
std::vector<platform::DisplayInfo> E2EVirtualDisplaysAwait(size_t count);

// Monitors the X server lists (its own whole-screen one included).
size_t E2EXMonitorCountGet();

// Events the test window reports.
enum class E2EWindowEvent { Key, ButtonDown, ButtonUp };

class E2EDesktop {
 public:
  E2EDesktop();  // opens DISPLAY
  ~E2EDesktop();
  E2EDesktop(const E2EDesktop&) = delete;
  E2EDesktop& operator=(const E2EDesktop&) = delete;

  bool IsOpen() const { return m_Display != nullptr; }
  // Fills a rectangle of the root window (global coordinates) with 0xRRGGBB.
  void RectFill(int x, int y, int width, int height, uint32_t rgb);
  // Draws the test pattern: a grid of coloured blocks of the given size. A
  // pattern of another phase has another colour in every block.
  void PatternDraw(int x, int y, int width, int height, int block, int phase = 0);
  // The test pattern drawn off screen, to be shown later; 0 on failure.
  unsigned long PatternPixmapCreate(int width, int height, int block, int phase = 0);
  // Copies the pixmap onto the root (global coordinates) in one request, so
  // no capture sees half of it, and waits until the server has done it.
  void PixmapShow(unsigned long pixmap, int x, int y, int width, int height);
  void PixmapFree(unsigned long pixmap);
  // Waits until the server has done everything asked of it so far.
  void Sync();
  // The pattern's colour at (dx, dy) inside it, 0xRRGGBB.
  static uint32_t PatternColourAt(int dx, int dy, int block, int phase = 0);

  // A mapped window at global coordinates that takes pointer and key events
  // and has the input focus; 0 on failure.
  unsigned long WindowOpen(int x, int y, int width, int height);
  void PointerWarp(int x, int y);
  // The pointer's global position; false when it cannot be read.
  bool PointerGet(int& x, int& y);
  // Waits for the event on the window; fills the pointer's global position
  // (buttons) or the key symbol and modifier state (keys).
  bool EventWait(E2EWindowEvent type, int& first, int& second, int limitMs = 10000);
  // Waits for a button press or release on the window: the button number
  // (1 left, 3 right) and the pointer's global position.
  bool ButtonWait(E2EWindowEvent type, int& button, int& x, int& y, int limitMs = 10000);
  // True when such an event is already queued (after a round trip).
  bool EventQueued(E2EWindowEvent type);

 private:
  // The next event of the X type on the window, within the limit.
  bool EventTake_(int type, void* event, int limitMs);

  void* m_Display = nullptr;
  void* m_Gc = nullptr;
  unsigned long m_Window = 0;
};
