// The application delegate on the offscreen platform: the launch asks for
// notification permission (granted exactly when a notification service is on
// the session bus), a failed delivery is reported, and the termination
// sequence runs once, in order.
#include <gtest/gtest.h>

#include <QTest>

#include "AppDelegate.h"
#include "DBusDaemon.h"
#include "DBusRecordingService.h"
#include "MainQueue.h"
#include "PreferencesSandbox.h"
#include "QtApplicationEnvironment.h"
#include "StdoutCapture.h"
#include "UserNotifications.h"
#include "ViewController.h"

namespace {

// GoogleTest sets global environments up in the order they are registered and tears them down in
// reverse, so the session bus is there before the Qt application starts and outlives it.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

constexpr int kWaitMs = 10000;

bool LineAwait(const StdoutCapture& output, const std::string& line) {
  return QTest::qWaitFor(
      [&] {
        // Whole lines are compared, so a longer line that merely contains the text does not count.
        // qWaitFor goes on processing events between the checks, which lets replies from the bus
        // arrive.
        const auto lines = output.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      kWaitMs);
}

TEST(AppDelegateLaunch, NotificationPermissionFollowsTheNotificationService) {
  PreferencesSandbox preferences;
  {
    // The scope ends the service, the delegate and the capture before the second launch. The
    // second half depends on that: with the name still owned on the bus, permission would be
    // granted again.
    RecordingNotificationService notifications;
    ASSERT_TRUE(notifications.Registered());
    StdoutCapture output;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(LineAwait(output, "Notification permission granted: true")) << output.Text();
  }
  StdoutCapture output;
  AppDelegate delegate;
  delegate.applicationDidFinishLaunching();
  EXPECT_TRUE(LineAwait(output, "Notification permission granted: false")) << output.Text();
  EXPECT_FALSE(output.Contains("Authorization error: ")) << "the session bus is there";
}

TEST(AppDelegateLaunch, ANotificationTheServiceRefusesIsReported) {
  // The name is owned, but nothing answers at the notification object.
  DBusRecordingService elsewhere("org.freedesktop.Notifications", "/elsewhere", "org.freedesktop.Notifications", {});
  ASSERT_TRUE(elsewhere.Registered());
  MainQueueQtPump pump;
  StdoutCapture output;
  notifyUser("title", "body", "toast");
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.Contains("Failed to add notification: "); }, kWaitMs));
  const auto lines = output.Lines();
  const auto failure = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Failed to add notification: ", 0) == 0;
  });
  // The bare prefix would have exactly the prefix's length, so a longer line shows that a reason
  // follows it.
  EXPECT_GT(failure->size(), std::string("Failed to add notification: ").size()) << "with the reason";
}

TEST(AppDelegateTermination, TheSequenceRunsOnceInOrderWithoutAnEngineCall) {
  PreferencesSandbox preferences;
  AppDelegate delegate;
  StdoutCapture output;
  delegate.applicationShouldTerminate();
  delegate.applicationShouldTerminate();
  // The whole output is compared: the first call prints these two lines, so the second must add
  // none. The capture starts after the delegate is built, which keeps any output of its
  // constructor out of the comparison.
  EXPECT_EQ((std::vector<std::string>{"App should terminate", "ViewController: Preparing for app termination"}),
            output.Lines());
  EXPECT_FALSE(delegate.viewController().isServerRunning());
}

}  // namespace
