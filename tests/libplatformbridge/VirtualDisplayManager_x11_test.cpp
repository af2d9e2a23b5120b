#include "VirtualDisplayManager.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "LogCapture.h"
#include "PLTrace.h"
#include "PlatformDispatch.h"
#include "PlatformDisplayList.h"
#include "VirtualDisplayManagerApi.h"
#include "Eventually.h"
#include "XvfbDesktop.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);

constexpr int kWidth = 640, kHeight = 480, kFps = 30;
// Buffers of the capture: the engine's newest frame and the one being filled.
constexpr size_t kQueueDepth = 2;
constexpr uint32_t kSerial = 256 + 3;
constexpr unsigned long kRed = 0xff0000;
constexpr _RECT kWindow{100, 50, 300, 150};  // display-local

std::optional<platform::DisplayInfo> Listed(uint32_t serial) {
  for (const auto& display : platform::ActiveDisplays())
    if (display.serialNumber == serial) return display;
  return std::nullopt;
}

bool Covers(const std::vector<_RECT>& rects, const _RECT& area) {
  // Every pixel row of the area lies in some rectangle that spans it.
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right;) {
      int reach = x;
      for (const _RECT& r : rects)
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) reach = std::max(reach, r.right);
      if (reach == x) return false;
      x = reach;
    }
  }
  return true;
}

uint32_t Pixel(platform::PixelBuffer* buffer, int x, int y) {
  return reinterpret_cast<const uint32_t*>(buffer->BaseAddress() + size_t(y) * buffer->BytesPerRow())[x];
}

// Where the frame differs from the display read whole by another connection
// (opaque, as the capture delivers it); empty when it does not.
std::string Difference(Display* x, const platform::DisplayInfo& display, platform::PixelBuffer* frame) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), int(display.bounds.x), int(display.bounds.y), kWidth, kHeight,
                            AllPlanes, ZPixmap);
  if (!image) return "the display could not be read";
  std::string difference;
  for (int row = 0; row < kHeight && difference.empty(); ++row)
    for (int column = 0; column < kWidth; ++column) {
      const uint32_t screen = uint32_t(XGetPixel(image, column, row)) | 0xff000000u;
      if (Pixel(frame, column, row) != screen) {
        char text[96];
        snprintf(text, sizeof(text), "at %d,%d the frame has %08x, the display %08x", column, row,
                 Pixel(frame, column, row), screen);
        difference = text;
        break;
      }
    }
  XDestroyImage(image);
  return difference;
}

// Plays the monitor thread: a manager capturing into its hand-off, and frames
// taken from it.
class CaptureOnX11 : public ::testing::Test {
 protected:
  CaptureOnX11() {
    UtilDebugLevelSet(LD_ERROR | LD_INFO);
    m_Pump = std::thread([] { platform::MainQueueRunUntilStopped(); });
    m_HandOff.m_pNotificationQueue = &m_Queue;
    m_X = XOpenDisplay(nullptr);
  }
  ~CaptureOnX11() override {
    if (m_Handle) {
      stopStream(m_Handle);
      VirtualDisplayManagerRelease(m_Handle);
    }
    EventuallyTrue([] { return !Listed(kSerial); });
    platform::MainQueueStop();
    m_Pump.join();
    Hold(0);
    if (m_X) XCloseDisplay(m_X);
    UtilDebugLevelSet(LD_ERROR);
  }

  void Start() {
    m_Handle = VirtualDisplayManagerCreate();
    ASSERT_TRUE(addVirtualDisplay(m_Handle, 3, kWidth, kHeight, kFps, "tessaview Display 3"));
    ASSERT_TRUE(startStream(m_Handle, &m_HandOff, kWidth, kHeight, kFps));
  }

  struct Frame {
    platform::PixelBuffer* buffer;
    std::vector<_RECT> rects;
  };
  // Keeps the newest frames, as many as given, and releases the others.
  void Hold(size_t count) {
    m_Keep = count;
    while (m_Frames.size() > m_Keep) {
      m_Frames.front().buffer->Release();
      m_Frames.erase(m_Frames.begin());
    }
  }
  // Takes frames until the predicate holds for the latest one (with all
  // rectangles seen so far), keeping the newest frames as many as Hold said
  // (the predicate sees each frame before that); bounded.
  bool TakeUntil(const std::function<bool(platform::PixelBuffer*, const std::vector<_RECT>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<_RECT> seen;
    while (std::chrono::steady_clock::now() < deadline) {
      PLA_NOTIFICATION code = 0;
      if (!m_Queue.GetNextAvailable(code, 500) || code != PLA_NOTIFICATION_PRIORITY_01) continue;
      pthread_mutex_lock(&m_HandOff.m_Lock);
      Frame frame{m_HandOff.m_pPixelBufferLatest, m_HandOff.m_RectsDirty};
      m_HandOff.m_pPixelBufferLatest = nullptr;
      m_HandOff.m_RectsDirty.clear();
      pthread_mutex_unlock(&m_HandOff.m_Lock);
      if (!frame.buffer) continue;
      m_Frames.push_back(frame);
      seen.insert(seen.end(), frame.rects.begin(), frame.rects.end());
      const bool found = done(frame.buffer, seen);
      Hold(m_Keep);
      if (found) return true;
    }
    return false;
  }

  void MapWindow(const platform::DisplayInfo& display, const _RECT& area, unsigned long colour) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour;
    const Window window =
        XCreateWindow(m_X, DefaultRootWindow(m_X), int(display.bounds.x) + area.left, int(display.bounds.y) + area.top,
                      area.right - area.left, area.bottom - area.top, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_X, window);
    XSync(m_X, False);
  }

  // Starts capture and, once frames flow, maps a red window on the display.
  std::optional<platform::DisplayInfo> CapturingWithRedWindow() {
    Start();
    if (!TakeUntil([](auto*, auto&) { return true; })) return std::nullopt;
    const auto display = Listed(kSerial);
    if (display) MapWindow(*display, kWindow, kRed);
    return display;
  }

  std::thread m_Pump;
  PLANotificationQueue m_Queue;
  QueueUpdateFrameBuffer m_HandOff;
  VirtualDisplayManagerHandle m_Handle = nullptr;
  std::vector<Frame> m_Frames;  // taken and still held, oldest first
  size_t m_Keep = 1;
  Display* m_X = nullptr;
  LogCapture m_Log;
};

TEST_F(CaptureOnX11, DisplayJoinsTheDesktopAsAMonitorAndLeavesIt) {
  const size_t before = platform::ActiveDisplays().size();
  Start();
  const auto display = Listed(kSerial);
  ASSERT_TRUE(display) << "listed once its monitor exists";
  EXPECT_EQ(display->bounds.width, kWidth);
  EXPECT_EQ(display->bounds.height, kHeight);
  EXPECT_GE(display->bounds.x, platform::ActiveDisplays().front().bounds.width) << "right of the main display";
  EXPECT_EQ(platform::ActiveDisplays().size(), before + 1);
  ASSERT_TRUE(TakeUntil([](auto*, auto&) { return true; })) << "capture delivers frames";
  EXPECT_TRUE(m_Log.Contains("VirtualDisplayManager::findDisplay display found!"));
  EXPECT_TRUE(m_Log.Contains("VirtualDisplayManager::startStreamWithDisplay Screen capture started successfully"));
  EXPECT_TRUE(m_Log.Contains("VirtualDisplayManager::stream First frame received"));

  stopStream(m_Handle);
  VirtualDisplayManagerRelease(m_Handle);
  m_Handle = nullptr;
  EXPECT_TRUE(EventuallyTrue([] { return !Listed(kSerial); }));
  EXPECT_EQ(platform::ActiveDisplays().size(), before);
  EXPECT_TRUE(m_Log.Contains("VirtualDisplayManager::stopStream Screen capture stopped successfully"));
  EXPECT_TRUE(EventuallyTrue(
      [this] { return m_Log.Contains("VirtualDisplayManager::stopStream after removeVirtualDisplay:"); }));
}

TEST_F(CaptureOnX11, DrawingReachesTheHandOffWithRectanglesThatCoverIt) {
  const auto display = CapturingWithRedWindow();
  ASSERT_TRUE(display);
  const bool shown = TakeUntil([](platform::PixelBuffer* buffer, const std::vector<_RECT>& rects) {
    const bool red = Pixel(buffer, 110, 60) == 0xffff0000u && Pixel(buffer, 290, 140) == 0xffff0000u;
    return red && Covers(rects, kWindow);
  });
  ASSERT_TRUE(shown) << "a frame shows the red window and its rectangles cover it";
  platform::PixelBuffer* last = m_Frames.back().buffer;
  EXPECT_EQ(last->Width(), uint32_t(kWidth));
  EXPECT_EQ(last->Height(), uint32_t(kHeight));
  EXPECT_NE(Pixel(last, 99, 60), 0xffff0000u) << "nothing red outside the window";
  for (const _RECT& r : m_Frames.back().rects) {
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, kWidth);
    EXPECT_LE(r.bottom, kHeight);
  }
}

TEST_F(CaptureOnX11, CursorIsDrawnIntoThePicture) {
  const auto display = CapturingWithRedWindow();
  ASSERT_TRUE(display);
  ASSERT_TRUE(TakeUntil([](platform::PixelBuffer* buffer, auto&) { return Pixel(buffer, 150, 60) == 0xffff0000u; }));
  const int x = 200, y = 100;  // inside the red window
  XWarpPointer(m_X, None, DefaultRootWindow(m_X), 0, 0, 0, 0, int(display->bounds.x) + x, int(display->bounds.y) + y);
  XSync(m_X, False);
  const bool drawn = TakeUntil([&](platform::PixelBuffer* buffer, const std::vector<_RECT>& rects) {
    int notRed = 0;
    for (int dy = -8; dy <= 8; ++dy)
      for (int dx = -8; dx <= 8; ++dx) notRed += Pixel(buffer, x + dx, y + dy) != 0xffff0000u;
    return notRed > 10 && Covers(rects, {x - 2, y - 2, x + 2, y + 2});
  });
  EXPECT_TRUE(drawn) << "cursor pixels around the pointer, inside a dirty rectangle";
}

TEST_F(CaptureOnX11, DamageWhileEveryBufferIsHeldComesWithTheNextFreeBuffer) {
  const auto display = CapturingWithRedWindow();
  ASSERT_TRUE(display);
  // Hold as many frames as the capture queue is deep: its pool is empty (the
  // capture may notice at once).
  UtilDebugLevelSet(LD_ERROR | LD_INFO | LD_DEBUG);
  Hold(kQueueDepth);
  for (int spot = 0; m_Frames.size() < kQueueDepth && spot < 10; ++spot) {
    MapWindow(*display, {400 + 10 * spot, 400, 405 + 10 * spot, 405}, kRed);
    ASSERT_TRUE(TakeUntil([](auto*, auto&) { return true; }));
  }
  ASSERT_EQ(m_Frames.size(), kQueueDepth);
  constexpr _RECT kBlueWindow{400, 200, 500, 260};
  MapWindow(*display, kBlueWindow, 0x0000ff);
  ASSERT_TRUE(EventuallyTrue([this] { return m_Log.Contains("DisplayServer: capture waits for a free buffer"); }));
  Hold(0);
  const bool shown = TakeUntil([&](platform::PixelBuffer* buffer, const std::vector<_RECT>& rects) {
    return Pixel(buffer, 450, 230) == 0xff0000ffu && Covers(rects, kBlueWindow);
  });
  EXPECT_TRUE(shown);
}

TEST_F(CaptureOnX11, FramesAreTheDisplayPixelForPixelAfterRandomDamage) {
  Start();
  ASSERT_TRUE(TakeUntil([](auto*, auto&) { return true; }));
  const auto display = Listed(kSerial);
  ASSERT_TRUE(display);
  // The pointer stays on the main display: nothing but the drawing is in the picture.
  XWarpPointer(m_X, None, DefaultRootWindow(m_X), 0, 0, 0, 0, 10, 10);
  const Window root = DefaultRootWindow(m_X);
  const std::unique_ptr<_XGC, std::function<void(GC)>> gcOwned(XCreateGC(m_X, root, 0, nullptr),
                                                               [this](GC gc) { XFreeGC(m_X, gc); });
  const GC gc = gcOwned.get();
  std::mt19937 random(20);
  const auto uniform = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  // A buffer held through many frames, then filled again.
  std::unique_ptr<platform::PixelBuffer, void (*)(platform::PixelBuffer*)> pinned(
      nullptr, [](platform::PixelBuffer* buffer) { buffer->Release(); });
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    // Holding a frame makes the capture go round its buffers (one of the two
    // is left to it); a pinned one leaves it the same buffer frame after frame.
    if (step == 24) pinned.reset();
    Hold(pinned ? 0 : size_t(uniform(0, 1)));
    if (step % 5 == 2) {
      // The pointer visits: some buffers get the cursor drawn over the display.
      const int x = uniform(0, kWidth - 1), y = uniform(0, kHeight - 1);
      XWarpPointer(m_X, None, root, 0, 0, 0, 0, int(display->bounds.x) + x, int(display->bounds.y) + y);
      XSync(m_X, False);
      ASSERT_TRUE(TakeUntil([&](auto*, const std::vector<_RECT>& rects) {
        return Covers(rects, {x, y, x + 1, y + 1});
      }));
      XWarpPointer(m_X, None, root, 0, 0, 0, 0, 10, 10);
    }
    // A few rectangles, more than one frame reads one by one, or more than
    // it keeps apart; some reach past the display's edges.
    const int count = std::vector<int>{1, 2, 3, 12, 80}[size_t(uniform(0, 4))];
    for (int i = 0; i < count; ++i) {
      const bool large = uniform(0, 5) == 0;
      const int w = large ? uniform(100, kWidth + 40) : uniform(1, 64);
      const int h = large ? uniform(100, kHeight + 40) : uniform(1, 64);
      const int left = uniform(-20, kWidth - 1), top = uniform(-20, kHeight - 1);
      const int x = int(display->bounds.x) + left, y = int(display->bounds.y) + top;
      if (large) {
        XSetForeground(m_X, gc, unsigned(uniform(0, 0xffffff)));
        XFillRectangle(m_X, root, gc, x, y, unsigned(w), unsigned(h));
      } else {
        // Noise, so that a pixel out of place shows.
        auto* data = static_cast<char*>(malloc(size_t(w) * h * 4));
        for (int p = 0; p < w * h * 4; ++p) data[p] = char(uniform(0, 255));
        XImage* image = XCreateImage(m_X, DefaultVisual(m_X, DefaultScreen(m_X)), 24, ZPixmap, 0, data, unsigned(w),
                                     unsigned(h), 32, 0);
        XPutImage(m_X, root, gc, image, 0, 0, x, y, unsigned(w), unsigned(h));
        XDestroyImage(image);
      }
    }
    // Last a pixel of a colour of its own: a frame that shows it was read
    // after everything before it was drawn.
    const unsigned long marker = 0x100000ul + unsigned(step);
    XSetForeground(m_X, gc, marker);
    XFillRectangle(m_X, root, gc, int(display->bounds.x), int(display->bounds.y), 1, 1);
    XSync(m_X, False);
    std::string difference;
    ASSERT_TRUE(TakeUntil([&](platform::PixelBuffer* frame, auto&) {
      if (Pixel(frame, 0, 0) != (0xff000000u | marker)) return false;
      difference = Difference(m_X, *display, frame);
      if (step == 4) pinned.reset(frame->Retain());
      return true;
    })) << "the drawing reaches the hand-off";
    ASSERT_TRUE(difference.empty()) << difference;
  }
}

}  // namespace
