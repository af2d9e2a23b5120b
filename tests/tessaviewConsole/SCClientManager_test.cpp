// The viewer list and the engine's connection callbacks: the list changes in
// place, callbacks copy and print on the engine's thread and leave the rest
// to the main queue in order, and a departure is told to the user.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DBusDaemon.h"
#include "DBusRecordingService.h"
#include "FakeDispatcher.h"
#include "PlatformDispatch.h"
#include "QtApplicationEnvironment.h"
#include "SCClientCallbacks.h"
#include "SCClientManager.h"
#include "StdoutCapture.h"
#include "UserNotifications.h"

namespace {

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

constexpr int kWaitMs = 10000;

SCClientList List(std::initializer_list<std::pair<const char*, const char*>> entries) {
  SCClientList list;
  for (const auto& [id, description] : entries) list.append(SCClient{id, description});
  return list;
}

class SCClientManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { manager.setClients({}); }
  void TearDown() override { manager.setClients({}); }

  // Every list the manager publishes, as a subscriber receives it.
  std::vector<SCClientList> Published(const std::function<void()>& changes) {
    QObject context;
    std::vector<SCClientList> seen;
    manager.subscribe(&context, [&seen](const SCClientList& clients) { seen.push_back(clients); });
    changes();
    QCoreApplication::processEvents();
    return seen;
  }

  SCClientManager& manager = SCClientManager::shared();
};

TEST_F(SCClientManagerTest, ASubscriberGetsTheCurrentListThenEveryChange) {
  manager.setClients(List({{"A", "first"}, {"B", "second"}}));
  const std::vector<SCClientList> seen = Published([&] {
    manager.addOrUpdateClient("A", "renamed");  // in place
    manager.addOrUpdateClient("C", "third");    // appended
    manager.removeClient("X");                  // not listed: unchanged, still published
    manager.removeClient("B");
  });
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ(List({{"A", "first"}, {"B", "second"}}), seen[0]);
  EXPECT_EQ(List({{"A", "renamed"}, {"B", "second"}}), seen[1]);
  EXPECT_EQ(List({{"A", "renamed"}, {"B", "second"}, {"C", "third"}}), seen[2]);
  EXPECT_EQ(seen[2], seen[3]);
  EXPECT_EQ(List({{"A", "renamed"}, {"C", "third"}}), seen[4]);
}

TEST_F(SCClientManagerTest, RemoveTakesEveryEntryOfTheIdAndKeepsTheOrder) {
  manager.setClients(List({{"A", "1"}, {"B", "2"}, {"A", "3"}, {"C", "4"}}));
  manager.removeClient("A");
  EXPECT_EQ(List({{"B", "2"}, {"C", "4"}}), manager.clients());
}

// The callbacks run on an engine thread; their main-queue work waits for the
// test to run it.
class ConnectionCallbacksTest : public SCClientManagerTest {
 protected:
  void SetUp() override {
    SCClientManagerTest::SetUp();
    platform::DispatcherSet(&dispatcher);
  }
  void TearDown() override {
    platform::DispatcherSet(nullptr);
    notifyUserToastSinkSet(nullptr);
    SCClientManagerTest::TearDown();
  }
  static void OnEngineThread(const std::function<void()>& call) { std::thread(call).join(); }

  platform::FakeDispatcher dispatcher;
};

TEST_F(ConnectionCallbacksTest, ConnectThenDisconnectRunInOrderOnTheMainQueue) {
  StdoutCapture output;
  OnEngineThread([] {
    console::OnEvtClientConnectedCallback("VIEWER-1", "Tablet");
    console::OnEvtClientDisconnectedCallback("VIEWER-1", "Tablet", 2);
  });
  EXPECT_TRUE(manager.clients().isEmpty()) << "nothing changes before the main queue runs";
  EXPECT_EQ((std::vector<std::string>{"UI OnEvtClientConnectedCallback ID:VIEWER-1, Description:Tablet",
                                      "UI OnEvtClientDisconnectedCallback ID:VIEWER-1, Description:Tablet, Reason:2"}),
            output.Lines());

  const std::vector<SCClientList> seen = Published([&] { dispatcher.RunPending(); });
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(List({{"VIEWER-1", "Tablet"}}), seen[1]);
  EXPECT_TRUE(seen[2].isEmpty());
}

TEST_F(ConnectionCallbacksTest, MissingOrUndecodableTextsBecomeTheSubstitutes) {
  StdoutCapture output;
  OnEngineThread([] {
    console::OnEvtClientConnectedCallback(nullptr, nullptr);
    console::OnEvtClientConnectedCallback("\xC3\x28", "caf\xC3\xA9");  // broken id, valid description
    console::OnEvtClientConnectedCallback("\xE2\x82\xAC-1", "\xFF");   // valid id, broken description
  });
  dispatcher.RunPending();
  // Both viewers without a usable id share one entry, the later one's.
  EXPECT_EQ(List({{"Unknown ID", "café"}, {"€-1", "Unknown desc"}}), manager.clients());
  EXPECT_EQ("UI OnEvtClientConnectedCallback ID:Unknown ID, Description:Unknown desc", output.Lines().at(0));
}

TEST_F(ConnectionCallbacksTest, DepartureOfAnUnlistedViewerStillNotifiesAndToasts) {
  RecordingNotificationService notifications;
  ASSERT_TRUE(notifications.Registered());
  QMainWindow window;  // the console window is shown: toasts are taken
  window.setCentralWidget(new QWidget);
  window.show();
  std::vector<QString> toasts;
  notifyUserToastSinkSet([&toasts](const QString& toast) { toasts.push_back(toast); });
  manager.setClients(List({{"OTHER", "stays"}}));

  OnEngineThread([] {
    console::OnEvtClientDisconnectedCallback("GONE", "Phone", -1);
    console::OnEvtClientDisconnectedCallback("GONE", "", 0);
  });
  dispatcher.RunPending();
  EXPECT_EQ(List({{"OTHER", "stays"}}), manager.clients());
  EXPECT_EQ((std::vector<QString>{"BETA: tessaview viewer disconnected Phone", "BETA: tessaview viewer disconnected "}),
            toasts);

  ASSERT_TRUE(notifications.CallsAwait("Notify", 2, std::chrono::milliseconds(kWaitMs)));
  const auto sent = notifications.Notifications();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("BETA: tessaview viewer disconnected", sent[0].summary);
  EXPECT_EQ("Phone", sent[0].body);
  EXPECT_EQ("", sent[1].body);
  // Never replacing an earlier one, with the desktop's sound.
  EXPECT_EQ(0u, sent[0].replacesId);
  EXPECT_EQ("message-new-instant", sent[0].hints.value("sound-name").toString());

  // Without a shown console window the toast is dropped; the notification is not.
  window.hide();
  OnEngineThread([] { console::OnEvtClientDisconnectedCallback("GONE", "Laptop", 0); });
  dispatcher.RunPending();
  EXPECT_EQ(2u, toasts.size());
  EXPECT_TRUE(notifications.CallsAwait("Notify", 3, std::chrono::milliseconds(kWaitMs)));
}

TEST_F(ConnectionCallbacksTest, NotificationsGoOutOneAtATimeInOrderAndOnlyAFewWait) {
  // The service holds its answer to the first until released.
  std::mutex lock;
  std::condition_variable released;
  bool open = false;
  RecordingNotificationService notifications([&](const QVariantList&) {
    std::unique_lock guard(lock);
    released.wait(guard, [&] { return open; });
    return QVariantList{1u};
  });
  ASSERT_TRUE(notifications.Registered());
  const auto release = [&] {
    std::lock_guard guard(lock);
    open = true;
    released.notify_all();
  };
  // Whatever fails below, the service's thread is let go before it ends.
  const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(&open, [&](void*) { release(); });
  StdoutCapture output;
  OnEngineThread([] {
    for (int i = 1; i <= 20; ++i)
      console::OnEvtClientDisconnectedCallback("GONE", ("V" + std::to_string(i)).c_str(), 0);
  });
  dispatcher.RunPending();
  ASSERT_TRUE(notifications.CallsAwait("Notify", 1, std::chrono::milliseconds(kWaitMs)));
  ASSERT_EQ(1u, notifications.Calls("Notify").size());
  // One is out, sixteen wait, the rest are refused at once.
  std::vector<std::string> refused;
  for (const std::string& line : output.Lines())
    if (line == "Failed to add notification: too many waiting") refused.push_back(line);
  EXPECT_EQ(3u, refused.size()) << output.Text();

  release();
  ASSERT_TRUE(notifications.CallsAwait("Notify", 17, std::chrono::milliseconds(kWaitMs)));
  std::vector<QString> bodies;
  for (const auto& notification : notifications.Notifications()) bodies.push_back(notification.body);
  std::vector<QString> expected;
  for (int i = 1; i <= 17; ++i) expected.push_back("V" + QString::number(i));
  EXPECT_EQ(expected, bodies);
  // The queue is empty again: the next one goes out.
  OnEngineThread([] { console::OnEvtClientDisconnectedCallback("GONE", "later", 0); });
  dispatcher.RunPending();
  ASSERT_TRUE(notifications.CallsAwait("Notify", 18, std::chrono::milliseconds(kWaitMs)));
  EXPECT_EQ("later", notifications.Notifications().back().body);
}

TEST_F(ConnectionCallbacksTest, WithoutANotificationServiceTheDeniedPathIsTakenAndTheToastStillShows) {
  QMainWindow window;
  window.setCentralWidget(new QWidget);
  window.show();
  std::vector<QString> toasts;
  notifyUserToastSinkSet([&toasts](const QString& toast) { toasts.push_back(toast); });
  StdoutCapture output;
  OnEngineThread([] { console::OnEvtClientDisconnectedCallback("GONE", "Phone", 0); });
  dispatcher.RunPending();
  EXPECT_TRUE(QTest::qWaitFor([&] { return output.Contains("Permission is DENIED."); }, kWaitMs)) << output.Text();
  EXPECT_EQ(std::vector<QString>{"BETA: tessaview viewer disconnected Phone"}, toasts);
}

}  // namespace
