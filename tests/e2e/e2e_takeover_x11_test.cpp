// A device that connects again takes its display over from its old
// connection. The engine stops the old connection itself, so its receiver
// reports at once instead of pausing as a connection that ended by itself
// does: the main loop is not held, and another viewer's input goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "Eventually.h"
#include "LogCapture.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

// The log since the capture began, one line per entry with its time, for a
// failure's message.
std::string Timeline(const LogCapture& log) {
  std::string text;
  const std::vector<platform::LogEntry> entries = log.Entries();
  for (const platform::LogEntry& entry : entries) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.time - entries.front().time).count();
    text += std::to_string(ms) + " ms " + entry.text;
    if (text.back() != '\n') text += '\n';
  }
  return text;
}

// Connected, with its first picture (four JPEG strips) received and
// acknowledged: no stream waits for this viewer afterwards.
bool Identified(E2EEngine& engine, E2EViewer& viewer, const std::string& id) {
  return viewer.Connect(engine.PortGet()) && engine.CallbackWait("connected " + id) &&
         viewer.ReceiveUntil([&] { return viewer.m_Frames.size() >= 4; });
}

// The reference clock is a third viewer that leaves by itself just before
// the takeover: its receiver reports only after its pause. Had the takeover
// paused the main loop as long, the other viewer's click would come after
// that report. The click lands on the main display, which no viewer shows, so
// no viewer's stream waits for acknowledgements meanwhile.
TEST(EndToEndTakeover, AnotherViewersInputIsNotHeldUpByATakeover) {
  E2EEngine engine({.debugLevelSrv = 3});  // the takeover's trace line, and the commands
  ASSERT_TRUE(engine.Started());
  E2EDesktop desktop;
  E2EViewer other(u"E2E-TAKEOVER-OTHER");
  E2EViewer first(u"E2E-TAKEOVER-DEVICE");
  auto leaving = std::make_unique<E2EViewer>(u"E2E-TAKEOVER-LEAVING");
  ASSERT_TRUE(Identified(engine, other, "E2E-TAKEOVER-OTHER"));
  ASSERT_TRUE(Identified(engine, first, "E2E-TAKEOVER-DEVICE"));
  ASSERT_TRUE(Identified(engine, *leaving, "E2E-TAKEOVER-LEAVING"));
  ASSERT_NE(0u, desktop.WindowOpen(100, 100, 400, 300));
  desktop.PointerWarp(200, 200);

  LogCapture log;
  const std::string leftReport = "<< L5ThreadReceiver::Run thread exiting... E2E-TAKEOVER-LEAVING";
  leaving.reset();  // closes its connection
  E2EViewer again(u"E2E-TAKEOVER-DEVICE");
  ASSERT_TRUE(again.Connect(engine.PortGet()));
  ASSERT_TRUE(EventuallyTrue([&] { return log.Contains("disconnecting previous instance E2E-TAKEOVER-DEVICE"); },
                             kE2EWaitLimit));
  ASSERT_TRUE(other.Send(E2EMouseMessage(0, 0, 0x0002)));
  ASSERT_TRUE(other.Send(E2EMouseMessage(0, 0, 0x0004)));
  int x = 0, y = 0;
  ASSERT_TRUE(desktop.EventWait(E2EWindowEvent::ButtonDown, x, y, static_cast<int>(kE2EWaitLimit.count() * 1000)));
  // Checked as the click arrives: what comes after it is not part of the race.
  EXPECT_FALSE(log.Contains(leftReport)) << "the click waited as long as a connection's pause\n" << Timeline(log);
  EXPECT_EQ(200, x);
  EXPECT_EQ(200, y);
  // The device's new connection is served (and acknowledges its first picture).
  ASSERT_TRUE(again.ReceiveUntil([&] { return again.m_Frames.size() >= 4; }));

  // The device is still one connected viewer; the one that left is gone.
  EXPECT_TRUE(engine.CallbackWait("disconnected E2E-TAKEOVER-LEAVING"));
  EXPECT_EQ(0u, engine.CallbackCount("disconnected E2E-TAKEOVER-DEVICE"));
  EXPECT_EQ(2u, engine.CallbackCount("connected E2E-TAKEOVER-DEVICE"));
}

}  // namespace
