// Touch and pen from a viewer that identifies with a GUID text, as real
// viewers do, act on the desktop: a tap clicks, a long press right-clicks, a
// hold-then-move drags, and a pen stroke moves the pointer and presses and
// releases the left button; each at the point of the viewer's monitor that
// its input surface maps to, with the monitor upright and turned over. The
// geometry comes from the display reconfiguration notice the display
// registry fires, forwarded to the engine as the console forwards it. A
// viewer whose identification is not a GUID keeps mouse and keyboard but has
// its touch refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "L5Protocol.h"
#include "LogCapture.h"
#include "PlatformDisplayServer.h"
#include "ViewerSocket.h"
#include "X11DisplayServer.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

// The viewer's touch and pen surface: half its screen in each direction.
constexpr int kSurfaceWidth = 640;
constexpr int kSurfaceHeight = 360;
// Contact flags: absolute contact (bit 0), in contact (bit 1), lifted (bit 2);
// the contact id in the high half.
constexpr uint32_t kContactDown = 0x00010003;
constexpr uint32_t kContactUp = 0x00010005;

SmplHeader Touch(int x, int y, uint32_t flags, uint32_t timestampMs) {
  return ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_TOUCH,
                            {{SMPL_OFFSET_TOUCH_X, static_cast<uint32_t>(x)},
                             {SMPL_OFFSET_TOUCH_Y, static_cast<uint32_t>(y)},
                             {SMPL_OFFSET_TOUCH_SURFACE_WIDTH, kSurfaceWidth},
                             {SMPL_OFFSET_TOUCH_SURFACE_HEIGHT, kSurfaceHeight},
                             {SMPL_OFFSET_TOUCH_FLAGS, flags},
                             {SMPL_OFFSET_TOUCH_VALUE, timestampMs}});
}

SmplHeader Pen(int x, int y, bool contact, bool inRange) {
  SmplHeader header = ViewerMessageBuild(PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_EVT_INPUT_PEN,
                                         {{SMPL_OFFSET_PEN_SURFACE_WIDTH, kSurfaceWidth},
                                          {SMPL_OFFSET_PEN_SURFACE_HEIGHT, kSurfaceHeight}});
  const float floats[5] = {static_cast<float>(x), static_cast<float>(y), 0, 0, contact ? 0.5f : 0};
  for (size_t i = 0; i < 5; ++i) header.FloatSet(SMPL_OFFSET_PEN_FLOATS + 4 * i, floats[i]);
  header.Bytes[SMPL_OFFSET_PEN_STATES] = contact ? 1 : 0;
  header.Bytes[SMPL_OFFSET_PEN_STATES + 3] = inRange ? 1 : 0;
  return header;
}

// The viewer monitors as the system reports them after the user turned them
// in its display settings: the display layout is the X server's, with the
// rotation. Fires the notice, as such a change does; the X server's own list
// comes back at the end.
class DisplaysTurned {
 public:
  explicit DisplaysTurned(int degrees) {
    if (degrees == 0) return;
    platform::ActiveDisplaysProviderSet([degrees] {
      auto displays = static_cast<platform::X11DisplayServer&>(platform::DisplayServer()).Displays();
      for (platform::DisplayInfo& display : displays)
        if (!display.main) display.rotation = degrees;
      return displays;
    });
    m_Turned = true;
    platform::DisplayReconfigurationNotify();
  }
  ~DisplaysTurned() {
    if (!m_Turned) return;
    platform::DisplayServerSet(nullptr);
    platform::DisplayReconfigurationNotify();
  }

 private:
  bool m_Turned = false;
};

struct Point {
  int x = 0, y = 0;
};

class EndToEndTouchPen : public ::testing::TestWithParam<int> {
 protected:
  // Connects the viewer, waits until the engine has the geometry of its
  // monitor (turned by the test's rotation) and covers the monitor with a
  // window that reports the clicks.
  void ViewerOnItsMonitor(E2EViewer& viewer, int rotation) {
    ASSERT_TRUE(m_Engine.Started());
    ASSERT_TRUE(viewer.Connect(m_Engine.PortGet()));
    ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
    const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
    ASSERT_EQ(1u, monitors.size());
    m_Monitor = monitors[0].bounds;
    ASSERT_TRUE(m_Engine.DisplayNoticeAwait(1)) << "no display notice reached the engine";
    m_Rotation = rotation;
    m_Turned = std::make_unique<DisplaysTurned>(rotation);
    m_Engine.MainQueueBarrier();  // the engine has the turned layout
    ASSERT_TRUE(m_Desktop.IsOpen());
    ASSERT_NE(0u, m_Desktop.WindowOpen(static_cast<int>(m_Monitor.x), static_cast<int>(m_Monitor.y),
                                       static_cast<int>(m_Monitor.width), static_cast<int>(m_Monitor.height)));
  }

  // Where a point of the input surface lands: scaled to the monitor, turned
  // with it.
  Point Mapped(int x, int y) const {
    const int width = static_cast<int>(m_Monitor.width), height = static_cast<int>(m_Monitor.height);
    int u = x * width / kSurfaceWidth, v = y * height / kSurfaceHeight;
    if (m_Rotation == 180) {
      u = width - u;
      v = height - v;
    }
    return {static_cast<int>(m_Monitor.x) + u, static_cast<int>(m_Monitor.y) + v};
  }

  void ButtonExpect(E2EWindowEvent type, int button, Point at) {
    int got = 0, x = 0, y = 0;
    ASSERT_TRUE(m_Desktop.ButtonWait(type, got, x, y, static_cast<int>(kE2EWaitLimit.count() * 1000)))
        << "no button " << button << (type == E2EWindowEvent::ButtonDown ? " press" : " release");
    EXPECT_EQ(button, got);
    EXPECT_EQ(at.x, x);
    EXPECT_EQ(at.y, y);
  }

  bool PointerAt(Point at) {
    int x = 0, y = 0;
    return EventuallyTrue([&] { return m_Desktop.PointerGet(x, y) && x == at.x && y == at.y; }, kE2EWaitLimit);
  }

  // A finger down at the point until the long press has been seen.
  void FingerHold(E2EViewer& viewer, int x, int y, uint32_t timestampMs) {
    LogCapture log;
    ASSERT_TRUE(viewer.Send(Touch(x, y, kContactDown, timestampMs)));
    ASSERT_TRUE(EventuallyTrue([&] { return log.Contains("ALAppleInputTouchAbsolute::OnTimerLongPressTimeout_"); },
                               kE2EWaitLimit));
  }

  void NoTouchOrPenFailure() {
    EXPECT_EQ(0u, m_Engine.CallbackCount("bubble 5"));
    EXPECT_EQ(0u, m_Engine.CallbackCount("bubble 6"));
  }

  // Input-layer failures (level 1) include the long-press line.
  E2EEngine m_Engine{{.debugLevelApi = 1}};
  E2EDesktop m_Desktop;
  platform::DisplayRect m_Monitor;
  int m_Rotation = 0;
  std::unique_ptr<DisplaysTurned> m_Turned;
};

TEST_P(EndToEndTouchPen, ATapIsALeftClickAtTheMappedPoint) {
  E2EViewer viewer(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  ViewerOnItsMonitor(viewer, GetParam());
  if (HasFatalFailure()) return;

  ASSERT_TRUE(viewer.Send(Touch(160, 90, kContactDown, 1000)));
  ASSERT_TRUE(viewer.Send(Touch(160, 90, kContactUp, 1060)));
  ButtonExpect(E2EWindowEvent::ButtonDown, 1, Mapped(160, 90));
  ButtonExpect(E2EWindowEvent::ButtonUp, 1, Mapped(160, 90));
  NoTouchOrPenFailure();
}

TEST_P(EndToEndTouchPen, ALongPressIsARightClick) {
  E2EViewer viewer(u"3F2504E0-4F89-11D3-9A0C-0305E82C3302");
  ViewerOnItsMonitor(viewer, GetParam());
  if (HasFatalFailure()) return;

  FingerHold(viewer, 480, 270, 2000);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(viewer.Send(Touch(480, 270, kContactUp, 2900)));
  ButtonExpect(E2EWindowEvent::ButtonDown, 3, Mapped(480, 270));
  ButtonExpect(E2EWindowEvent::ButtonUp, 3, Mapped(480, 270));
  EXPECT_FALSE(m_Desktop.EventQueued(E2EWindowEvent::ButtonDown)) << "one click only";
  NoTouchOrPenFailure();
}

// A finger held down (a long press) and then moved drags with the left
// button: pressed where the drag starts, released where the finger lifts.
TEST_P(EndToEndTouchPen, AHeldFingerDragsThePointerAcrossTheMonitor) {
  E2EViewer viewer(u"3F2504E0-4F89-11D3-9A0C-0305E82C3303");
  ViewerOnItsMonitor(viewer, GetParam());
  if (HasFatalFailure()) return;

  FingerHold(viewer, 64, 180, 3000);
  if (HasFatalFailure()) return;
  // The first report after the hold turns it into a drag, the second presses.
  const int xs[] = {96, 128, 256, 384, 576};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(viewer.Send(Touch(xs[i], 180, kContactDown, 3900 + 20 * i)));
  ASSERT_TRUE(viewer.Send(Touch(576, 180, kContactUp, 4020)));
  ButtonExpect(E2EWindowEvent::ButtonDown, 1, Mapped(128, 180));
  ButtonExpect(E2EWindowEvent::ButtonUp, 1, Mapped(576, 180));
  EXPECT_TRUE(PointerAt(Mapped(576, 180)));
  NoTouchOrPenFailure();
}

// Hover, touch down, move, lift: the pointer follows the pen, the left button
// goes down where it touched and up where it lifted.
TEST_P(EndToEndTouchPen, APenStrokeMovesThePointerAndPressesTheLeftButton) {
  E2EViewer viewer(u"3F2504E0-4F89-11D3-9A0C-0305E82C3304");
  ViewerOnItsMonitor(viewer, GetParam());
  if (HasFatalFailure()) return;

  ASSERT_TRUE(viewer.Send(Pen(100, 100, false, true)));
  EXPECT_TRUE(PointerAt(Mapped(100, 100)));
  EXPECT_FALSE(m_Desktop.EventQueued(E2EWindowEvent::ButtonDown)) << "hovering does not press";
  ASSERT_TRUE(viewer.Send(Pen(200, 150, true, true)));
  ButtonExpect(E2EWindowEvent::ButtonDown, 1, Mapped(200, 150));
  ASSERT_TRUE(viewer.Send(Pen(500, 300, true, true)));
  EXPECT_TRUE(PointerAt(Mapped(500, 300)));
  ASSERT_TRUE(viewer.Send(Pen(500, 300, false, true)));
  ButtonExpect(E2EWindowEvent::ButtonUp, 1, Mapped(500, 300));
  ASSERT_TRUE(viewer.Send(Pen(500, 300, false, false)));  // out of range
  NoTouchOrPenFailure();
}

INSTANTIATE_TEST_SUITE_P(Rotations, EndToEndTouchPen, ::testing::Values(0, 180),
                         [](const ::testing::TestParamInfo<int>& info) { return "Rotation" + std::to_string(info.param); });

// Touch and pen devices are named by the viewer's identification read as a
// GUID: a viewer that sends another text cannot have them, but its mouse and
// keyboard work as for any viewer.
TEST(EndToEndNotAGuid, MouseAndKeyboardWorkTouchIsRefusedWithBubbleFive) {
  E2EEngine engine;
  E2EDesktop desktop;
  E2EViewer viewer(u"tablet-of-the-kitchen");
  ASSERT_TRUE(engine.Started());
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
  ASSERT_EQ(1u, monitors.size());
  const platform::DisplayRect monitor = monitors[0].bounds;
  // Its monitor became visible without touch and pen devices.
  ASSERT_TRUE(engine.CallbackWait("bubble 5"));
  ASSERT_TRUE(engine.CallbackWait("bubble 6"));
  ASSERT_TRUE(engine.DisplayNoticeAwait(1));
  ASSERT_NE(0u, desktop.WindowOpen(static_cast<int>(monitor.x), static_cast<int>(monitor.y),
                                   static_cast<int>(monitor.width), static_cast<int>(monitor.height)));

  desktop.PointerWarp(static_cast<int>(monitor.x) + 50, static_cast<int>(monitor.y) + 60);
  ASSERT_TRUE(viewer.Send(E2EMouseMessage(0, 0, 0x0002)));
  ASSERT_TRUE(viewer.Send(E2EMouseMessage(0, 0, 0x0004)));
  int x = 0, y = 0;
  EXPECT_TRUE(desktop.EventWait(E2EWindowEvent::ButtonDown, x, y));
  EXPECT_TRUE(desktop.EventWait(E2EWindowEvent::ButtonUp, x, y));
  ASSERT_TRUE(viewer.Send(E2EUnicodeKeyMessage(u'k')));
  int key = 0, state = 0;
  ASSERT_TRUE(desktop.EventWait(E2EWindowEvent::Key, key, state));
  EXPECT_EQ('k', key);

  const size_t touchBubbles = engine.CallbackCount("bubble 5");
  LogCapture log;
  ASSERT_TRUE(viewer.Send(Touch(160, 90, kContactDown, 1000)));
  EXPECT_TRUE(engine.CallbackWait("bubble 5", touchBubbles + 1));
  ASSERT_TRUE(viewer.Send(Touch(160, 90, kContactUp, 1060)));
  // The same refusal within the second is counted, not reported again.
  EXPECT_TRUE(EventuallyTrue(
      [&] { return log.Contains("SIServerEvents::OnEvtGuiBubbleHeldBack Bubble: 5 Count: 1 tablet-of-the-kitchen"); },
      kE2EWaitLimit));
  EXPECT_EQ(touchBubbles + 1, engine.CallbackCount("bubble 5"));
  EXPECT_FALSE(desktop.EventQueued(E2EWindowEvent::ButtonDown)) << "the touch reached the desktop";
}

}  // namespace
