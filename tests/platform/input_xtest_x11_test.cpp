/*
 * Sends input through the AL input layer and a real XTest injector into a private Xvfb server,
 * then checks the events that server delivers to a test window. The server is shared by the whole
 * suite, while each test gets its own connection, window and injector. EventWait reads the
 * connection's events in order and drops those that do not match, so a test has to wait for its
 * events in the order they arrive. Positions are posted in desktop coordinates and checked in
 * window coordinates too.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>

#include "ALAppleInputKeyboard.h"
#include "ALAppleInputMouse.h"
#include "ALAppleInputPen.h"
#include "ALAppleInputUtil.h"
#include "LogCapture.h"
#include "PlatformInputInjector.h"
#include "PlatformInputXTest.h"
#include "XvfbServer.h"

// Xlib's macros (None, Bool, Status) clash with other headers: include it last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The desktop: a 1920-wide main display and a second monitor right of it.
constexpr int kScreenWidth = 3200;
constexpr int kScreenHeight = 1080;
// The test window sits on the second monitor.
constexpr int kWindowX = 2000;
constexpr int kWindowY = 100;

class XTestInjectionTest : public ::testing::Test {
 protected:
  // One server serves all tests of the suite, so server state such as the pointer position or a
  // lock carries over from one test to the next.
  static void SetUpTestSuite() { s_Xvfb = new XvfbServer(kScreenWidth, kScreenHeight); }
  static void TearDownTestSuite() {
    delete s_Xvfb;
    s_Xvfb = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_Xvfb->Running());
    m_Display = XOpenDisplay(s_Xvfb->Display().c_str());
    ASSERT_NE(m_Display, nullptr);
    XSetWindowAttributes attributes{};
    // The server reports only the selected types. StructureNotifyMask brings the MapNotify that
    // SetUp waits for; key releases are not selected, so no test can wait for one.
    attributes.event_mask =
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | StructureNotifyMask;
    // Keeps any window manager from moving the window, as the tests compute with its exact
    // position.
    attributes.override_redirect = True;
    m_Window = XCreateWindow(m_Display, DefaultRootWindow(m_Display), kWindowX, kWindowY, 400, 300, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
    XMapRaised(m_Display, m_Window);
    // Pointer and key events reach the window only once it is mapped, so nothing is injected
    // before that.
    ASSERT_TRUE(EventWait(MapNotify).has_value());
    m_Injector = std::make_unique<platform::XTestInputInjector>();
    // The global setting holds a plain pointer while the fixture owns the injector, so TearDown
    // clears the setting before it destroys the object.
    platform::InputInjectorSet(m_Injector.get());
    ALAppleInputKeyboard::StateReset();
    // Focus follows the pointer (no window manager): keep it over the window.
    ALAppleInputUtil::MoveEventPost(0, 0, kWindowX + 200, kWindowY + 150);
    // Once this motion is seen, the pointer is known to be inside the window and keys will arrive
    // there.
    ASSERT_TRUE(EventWait(MotionNotify).has_value());
  }

  void TearDown() override {
    platform::InputInjectorSet(nullptr);
    m_Injector.reset();
    if (m_Display) {
      XDestroyWindow(m_Display, m_Window);
      XCloseDisplay(m_Display);
    }
  }

  // The next event of the type for the test window that the filter accepts,
  // waiting at most 10 s.
  template <typename Filter>
  std::optional<XEvent> EventWait(int type, Filter accept) {
    // One deadline covers the whole wait, so a stream of events that do not match cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // Xlib's own queue has to be empty before poll: events it has already read from the socket
      // would not wake poll up.
      while (XPending(m_Display) > 0) {
        XEvent event;
        XNextEvent(m_Display, &event);
        // Anything that fails this test is already off the queue and lost to later waits.
        if (event.type == type && event.xany.window == m_Window && accept(event)) return event;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{ConnectionNumber(m_Display), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  std::optional<XEvent> EventWait(int type) {
    return EventWait(type, [](const XEvent&) { return true; });
  }

  // Asks the server itself, not the input layer, so a test can compare the two. The locked
  // modifiers are read, which stay set after the key is released.
  bool CapsLockedGet() {
    XkbStateRec state{};
    XkbGetState(m_Display, XkbUseCoreKbd, &state);
    return (state.locked_mods & LockMask) != 0;
  }

  static XvfbServer* s_Xvfb;
  Display* m_Display = nullptr;
  Window m_Window = 0;
  std::unique_ptr<platform::XTestInputInjector> m_Injector;
};

XvfbServer* XTestInjectionTest::s_Xvfb = nullptr;

TEST_F(XTestInjectionTest, MoveAndClickLandOnTheWindowAtItsGlobalPosition) {
  // The target x of 2050 must differ from the 2200 where SetUp left the pointer, as the filter
  // below tells the two motions apart by it.
  ALAppleInputUtil::MoveEventPost(5, 5, kWindowX + 50, kWindowY + 60);
  // Motion from the set-up may still be queued before it.
  auto motion = EventWait(MotionNotify, [](const XEvent& e) { return e.xmotion.x_root != kWindowX + 200; });
  ASSERT_TRUE(motion.has_value());
  EXPECT_EQ(motion->xmotion.x_root, kWindowX + 50);
  EXPECT_EQ(motion->xmotion.y_root, kWindowY + 60);
  // Window coordinates are the root position less the window's origin, as there is no border: 2050
  // - 2000 = 50 and 160 - 100 = 60.
  EXPECT_EQ(motion->xmotion.x, 50);
  EXPECT_EQ(motion->xmotion.y, 60);
  const auto cursor = platform::InputInjector().CursorLocation();
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(*cursor, (platform::InputPoint{kWindowX + 50, kWindowY + 60}));

  ALAppleInputUtil::ClickEventPost(1, kWindowX + 120, kWindowY + 80);
  auto press = EventWait(ButtonPress);
  auto release = EventWait(ButtonRelease);
  ASSERT_TRUE(press && release);
  EXPECT_EQ(press->xbutton.button, 1u);
  EXPECT_EQ(press->xbutton.x, 120);
  EXPECT_EQ(press->xbutton.y, 80);
  EXPECT_EQ(release->xbutton.button, 1u);

  ALAppleInputUtil::RightClickEventPost(kWindowX + 10, kWindowY + 10);
  press = EventWait(ButtonPress);
  ASSERT_TRUE(press.has_value());
  // X numbers the right button 3; button 2 is the middle one.
  EXPECT_EQ(press->xbutton.button, 3u);
  EXPECT_EQ(press->xbutton.x_root, kWindowX + 10);
}

TEST_F(XTestInjectionTest, PenStrokeIsPostedAsItsPointerPart) {
  LogCapture log;
  // The viewer's 400 x 300 surface covers the window.
  const ALInputGeometry geometry{{kWindowX, kWindowY, kWindowX + 400, kWindowY + 300},
                                 {0, 0, 400, 300},
                                 {0, 0, kScreenWidth, kScreenHeight},
                                 0,
                                 0,
                                 0,
                                 400,
                                 300};
  // Only contact, range and x vary; y stays at 60. Surface and window are both 400 x 300, so a pen
  // position comes out as the same window coordinate.
  auto pen = [&](bool inContact, bool inRange, float x) {
    return ALAppleInputPen::Write(inContact, false, false, inRange, 400, 300, x, 60, 0.5f, 10, 10, geometry);
  };
  // One stroke: touch down at 50, drag to 70, lift while still in range, then leave the range.
  EXPECT_TRUE(pen(true, true, 50));
  EXPECT_TRUE(pen(true, true, 70));
  EXPECT_TRUE(pen(false, true, 70));
  EXPECT_TRUE(pen(false, false, 70));
  ALAppleInputPen::Release();
  auto press = EventWait(ButtonPress);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->xbutton.button, 1u);
  EXPECT_EQ(press->xbutton.x, 50);
  EXPECT_EQ(press->xbutton.y, 60);
  // The button mask in the state picks motion made with the button held, passing over the set-up
  // motion and any hover before the press.
  auto drag = EventWait(MotionNotify, [](const XEvent& e) { return (e.xmotion.state & Button1Mask) != 0; });
  ASSERT_TRUE(drag.has_value());
  EXPECT_EQ(drag->xmotion.x, 70);
  auto release = EventWait(ButtonRelease);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->xbutton.x, 70);
  // What X cannot carry is said once.
  EXPECT_EQ(log.Lines("pen proximity is not carried").size(), 1u);
  EXPECT_EQ(log.Lines("pen pressure and tilt are not carried").size(), 1u);
}

TEST_F(XTestInjectionTest, DoubleClickIsTwoClicks) {
  ALAppleInputUtil::ClickEventPost(2, kWindowX + 30, kWindowY + 30);
  // X has no double-click event; it has to show up as two full press and release pairs of button
  // 1.
  for (int i = 0; i < 2; ++i) {
    auto press = EventWait(ButtonPress);
    auto release = EventWait(ButtonRelease);
    ASSERT_TRUE(press && release);
    EXPECT_EQ(press->xbutton.button, 1u);
  }
}

TEST_F(XTestInjectionTest, WheelPixelsBecomeWheelSteps) {
  ALAppleInputMouse::Write(0, 0, 120, ALAppleInputMouse::kFlagWheel);  // 35 pixels: one step up
  auto press = EventWait(ButtonPress);
  ASSERT_TRUE(press.has_value());
  // X reports the wheel as buttons: 4 for a step up and 5 for a step down. The matching releases
  // are skipped by the next wait for a press.
  EXPECT_EQ(press->xbutton.button, 4u);
  ALAppleInputMouse::Write(0, 0, -240, ALAppleInputMouse::kFlagWheel);  // two steps down
  for (int i = 0; i < 2; ++i) {
    press = EventWait(ButtonPress);
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->xbutton.button, 5u);
  }
}

TEST_F(XTestInjectionTest, TypedKeysArriveAsTheirKeysyms) {
  struct Case {
    int32_t scanCode;
    uint32_t flags;
    KeySym keysym;
  };
  // Scan codes above 0xE000 carry the extended prefix, which separates keys sharing a low byte:
  // 0xE048 is the arrow key Up, while plain 72 (0x48) is Up on the keypad.
  const Case cases[] = {{30, 0, XK_a},  {2, 0, XK_1},      {28, 0, XK_Return},      {0xE048, 0, XK_Up},
                        {59, 0, XK_F1}, {72, 0, XK_KP_Up}, {0xE05B, 0, XK_Super_L}, {56, 0, XK_Alt_L}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanCode);
    ALAppleInputKeyboard::HardwareInputSend(c.scanCode, c.flags);
    ALAppleInputKeyboard::HardwareInputSend(c.scanCode, c.flags | ALAppleInputKeyboard::kFlagKeyUp);
    auto key = EventWait(KeyPress);
    ASSERT_TRUE(key.has_value());
    // Looks up group 0, level 0, the keysym without modifiers, which is why the table has XK_a and
    // XK_1 and not their shifted forms.
    EXPECT_EQ(XkbKeycodeToKeysym(m_Display, static_cast<KeyCode>(key->xkey.keycode), 0, 0), c.keysym);
  }
}

TEST_F(XTestInjectionTest, KeyEventsCarryingTextTypeTheirCharacter) {
  for (const char16_t character : {u'A', u'!', u'q'}) {
    SCOPED_TRACE(static_cast<int>(character));
    for (const bool down : {true, false}) {
      // The key code is 0 for every character, so only the text can tell the injector what to
      // type.
      auto event = platform::InputEventCreateKeyboard(nullptr, 0, down);
      ASSERT_TRUE(event.has_value());
      event->text[0] = character;
      event->textLength = 1;
      platform::InputEventPost(platform::InputTap::Hid, *event);
    }
    // 'A' and '!' need Shift on the server's layout, so a Shift press may come first and is passed
    // over.
    auto key = EventWait(KeyPress, [this](const XEvent& e) {
      return XkbKeycodeToKeysym(m_Display, static_cast<KeyCode>(e.xkey.keycode), 0, 0) != XK_Shift_L;
    });
    ASSERT_TRUE(key.has_value());
    char text[8] = {};
    KeySym keysym;
    // XLookupString applies the modifier state stored in the event, so the result is 'A' only if
    // Shift was in effect when the key went down.
    ASSERT_EQ(XLookupString(&key->xkey, text, sizeof text, &keysym, nullptr), 1);
    EXPECT_EQ(text[0], static_cast<char>(character));
  }
}

TEST_F(XTestInjectionTest, UndoIsControlZ) {
  ALAppleInputKeyboard::UndoEventPost();
  auto control = EventWait(KeyPress);
  auto z = EventWait(KeyPress);
  ASSERT_TRUE(control && z);
  EXPECT_EQ(XkbKeycodeToKeysym(m_Display, static_cast<KeyCode>(z->xkey.keycode), 0, 0), XK_z);
  // The state of a key event holds the modifiers from just before it, so this proves that Control
  // was already down when z was pressed.
  EXPECT_TRUE(z->xkey.state & ControlMask);
}

TEST_F(XTestInjectionTest, CapsLockTogglesOnlyWhenTheServerDiffers) {
  // The server is shared, so this test needs the lock off at its start and leaves it off at its
  // end.
  ASSERT_FALSE(CapsLockedGet());
  ALAppleInputKeyboard::HardwareInputSend(58, 0);
  XSync(m_Display, False);
  EXPECT_TRUE(CapsLockedGet());
  // The layer forgets its state while the server stays locked: asking for
  // "locked" again must not unlock it.
  ALAppleInputKeyboard::StateReset();
  ALAppleInputKeyboard::HardwareInputSend(58, 0);
  XSync(m_Display, False);
  EXPECT_TRUE(CapsLockedGet());
  EXPECT_TRUE(platform::InputInjector().FlagsState(platform::InputSourceState::HidSystem) &
              platform::INPUT_FLAG_ALPHA_SHIFT);
  // The layer's state and the server now agree on "locked", so this press asks for "unlocked" and
  // the server has to toggle.
  ALAppleInputKeyboard::HardwareInputSend(58, 0);
  XSync(m_Display, False);
  EXPECT_FALSE(CapsLockedGet());
}

}  // namespace
