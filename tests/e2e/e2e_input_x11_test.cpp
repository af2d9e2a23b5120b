// Input from a viewer drives the desktop: its mouse moves the X pointer onto
// its monitor and clicks there; its keyboard types only over TLS.
#include <gtest/gtest.h>

#include <string>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

// A viewer of another operating system than the one whose keyboard is
// always trusted.
constexpr int32_t kOsType = 2;

class EndToEndInput : public ::testing::Test {
 protected:
  // Connects the viewer and opens a window that covers its monitor.
  void ViewerOnItsMonitor(const E2EEngine& engine, E2EViewer& viewer, const std::string* password) {
    viewer.m_Identification.osType = kOsType;
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(viewer.Connect(engine.PortGet(), password));
    ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
    const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(1);
    ASSERT_EQ(1u, monitors.size());
    m_Monitor = monitors[0].bounds;
    ASSERT_TRUE(m_Desktop.IsOpen());
    ASSERT_NE(0u, m_Desktop.WindowOpen(static_cast<int>(m_Monitor.x), static_cast<int>(m_Monitor.y),
                                       static_cast<int>(m_Monitor.width), static_cast<int>(m_Monitor.height)));
  }

  E2EDesktop m_Desktop;
  platform::DisplayRect m_Monitor;
};

TEST_F(EndToEndInput, MouseMovesOntoTheMonitorAndClicksThere) {
  E2EEngine engine;
  E2EViewer viewer(u"E2E-INPUT-MOUSE");
  ViewerOnItsMonitor(engine, viewer, nullptr);
  if (HasFatalFailure()) return;

  // From the main display's right edge across onto the monitor.
  const int startX = static_cast<int>(m_Monitor.x) - 40, startY = static_cast<int>(m_Monitor.y) + 100;
  m_Desktop.PointerWarp(startX, startY);
  ASSERT_TRUE(viewer.Send(E2EMouseMessage(140, 60, 0x0001)));
  const int targetX = startX + 140, targetY = startY + 60;
  int x = 0, y = 0;
  EXPECT_TRUE(EventuallyTrue([&] { return m_Desktop.PointerGet(x, y) && x == targetX && y == targetY; }, kE2EWaitLimit))
      << "pointer at " << x << "," << y;
  EXPECT_GE(x, m_Monitor.x);
  EXPECT_LT(x, m_Monitor.x + m_Monitor.width);

  ASSERT_TRUE(viewer.Send(E2EMouseMessage(0, 0, 0x0002)));
  ASSERT_TRUE(viewer.Send(E2EMouseMessage(0, 0, 0x0004)));
  int clickX = 0, clickY = 0;
  ASSERT_TRUE(m_Desktop.EventWait(E2EWindowEvent::ButtonDown, clickX, clickY));
  EXPECT_EQ(targetX, clickX);
  EXPECT_EQ(targetY, clickY);
  EXPECT_TRUE(m_Desktop.EventWait(E2EWindowEvent::ButtonUp, clickX, clickY));
}

TEST_F(EndToEndInput, KeyboardOfAnEncryptedViewerTypes) {
  E2EEngine engine({.tls = true, .password = L"0123ABCD"});
  E2EViewer viewer(u"E2E-INPUT-KEYS-TLS");
  const std::string password = "0123ABCD";
  ViewerOnItsMonitor(engine, viewer, &password);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(viewer.Send(E2EUnicodeKeyMessage(u'q')));
  int keySymbol = 0, state = 0;
  ASSERT_TRUE(m_Desktop.EventWait(E2EWindowEvent::Key, keySymbol, state));
  EXPECT_EQ('q', keySymbol);  // the key symbol of a Latin letter is its code
  EXPECT_FALSE(engine.CallbackCount("bubble 255"));
}

TEST_F(EndToEndInput, KeyboardOfAPlainNetworkViewerIsRefusedWithABubble) {
  E2EEngine engine;
  E2EViewer viewer(u"E2E-INPUT-KEYS-PLAIN");
  ViewerOnItsMonitor(engine, viewer, nullptr);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(viewer.Send(E2EUnicodeKeyMessage(u'q')));
  EXPECT_TRUE(engine.CallbackWait("bubble 255"));
  EXPECT_FALSE(m_Desktop.EventQueued(E2EWindowEvent::Key));
  // The connection stays: the same viewer's mouse still works.
  ASSERT_TRUE(viewer.Send(E2EMouseMessage(0, 0, 0x0002)));
  ASSERT_TRUE(viewer.Send(E2EMouseMessage(0, 0, 0x0004)));
  int x = 0, y = 0;
  EXPECT_TRUE(m_Desktop.EventWait(E2EWindowEvent::ButtonUp, x, y));
  EXPECT_FALSE(m_Desktop.EventQueued(E2EWindowEvent::Key));
}

}  // namespace
