// The window's controller on the offscreen platform: its controls, the
// status it shows, the texts of the engine's notices, the diagnostic export
// off the main thread and the screen notice.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <thread>

#include "DBusDaemon.h"
#include "FakePermissionChecker.h"
#include "MainQueue.h"
#include "PlatformDisplayList.h"
#include "PreferencesSandbox.h"
#include "QtApplicationEnvironment.h"
#include "SCClientManager.h"
#include "StatusDotView.h"
#include "StdoutCapture.h"
#include "UserNotifications.h"
#include "ViewController.h"

namespace {

// The bus is registered first, so it is set up before the application and taken down after it.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

// Limits the waits for work that passes from another thread to the main one; a wait ends as soon
// as its condition holds.
constexpr int kWaitMs = 10000;

class ViewControllerTest : public ::testing::Test {
 protected:
  // Unlike a fixture that opens its window on demand, this one has the window showing when a test
  // begins, with an untouched sandbox and both permissions granted.
  ViewControllerTest() {
    window.setCentralWidget(controller);
    window.show();
  }
  ~ViewControllerTest() override {
    // The client manager and the toast sink are shared by the whole process. Both are reset so
    // that no viewers remain for the next test and no sink keeps a reference to a finished test's
    // local list.
    SCClientManager::shared().setClients({});
    notifyUserToastSinkSet(nullptr);
  }
  template <typename Widget>
  Widget* Find(const char* name) {
    return controller->findChild<Widget*>(name);
  }
  QString Status() { return Find<QLabel>("lblStatusServer")->text(); }
  QColor Dot() { return Find<StatusDotView>("statusServer")->color(); }
  // The new list reaches the controls through the event loop, so it is processed once before the
  // caller looks at them.
  void ClientsSet(const SCClientList& clients) {
    SCClientManager::shared().setClients(clients);
    QCoreApplication::processEvents();
  }

  // The order of these members matters: the controller is built last, when the preferences, the
  // permissions and the pump are in place. The window, which owns the controller, is destroyed
  // before those three.
  PreferencesSandbox preferences;
  FakePermissionChecker permissions{true, true};
  MainQueueQtPump pump;  // as the program runs it
  QMainWindow window;
  ViewController* controller = new ViewController;
};

TEST_F(ViewControllerTest, EveryOutletIsAControlOfItsKind) {
  const struct {
    const char* name;
    const char* kind;
  } outlets[] = {
      {"lblServerName", "QLabel"},
      {"buttonStop", "QPushButton"},
      {"buttonStart", "QPushButton"},
      {"lblStatusServer", "QLabel"},
      {"statusServer", "StatusDotView"},
      {"chkDiagnosticCollection", "QCheckBox"},
      {"btnLogs", "QPushButton"},
      {"progressLogs", "QProgressBar"},
      {"lblConnections", "QLabel"},
      {"listConnections", "QTextEdit"},
      {"chkPermissionScreenRecorder", "QCheckBox"},
      {"chkPermissionAccessibility", "QCheckBox"},
      {"imgInfoPermissionScreenRecording", "QLabel"},
      {"imgInfoAccessibility", "QLabel"},
      {"chkAutoStart", "QCheckBox"},
      {"txtConnectionTimeout", "QLineEdit"},
      {"txtDisconnectDelayVideoWall", "QLineEdit"},
      {"btnCleartessaviewSettings", "QPushButton"},
      {"chkRetinaResolution", "QCheckBox"},
      {"chkEncryption", "QCheckBox"},
      {"txtPassword", "QLineEdit"},
      {"btnNewPassword", "QPushButton"},
  };
  for (const auto& outlet : outlets) {
    // The lookup collects every widget of that name, so a duplicate fails as well as a missing
    // one. The size is asserted because the next line takes the first element.
    const QList<QWidget*> found = controller->findChildren<QWidget*>(outlet.name);
    ASSERT_EQ(1, found.size()) << outlet.name;
    EXPECT_TRUE(found[0]->inherits(outlet.kind)) << outlet.name;
  }
}

TEST_F(ViewControllerTest, SetUpShowsTheHostAndAStoppedServerThatCanStart) {
  EXPECT_EQ(QSysInfo::machineHostName(), Find<QLabel>("lblServerName")->text());
  EXPECT_EQ("Server: OFF", Status());
  EXPECT_EQ(QColor(142, 142, 147), Dot());
  EXPECT_FALSE(controller->isServerRunning());
  EXPECT_TRUE(Find<QPushButton>("buttonStart")->isEnabled()) << "both permissions granted";
  EXPECT_TRUE(Find<QCheckBox>("chkPermissionScreenRecorder")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("chkPermissionAccessibility")->isChecked());
  EXPECT_FALSE(Find<QProgressBar>("progressLogs")->isVisible());
  QCoreApplication::processEvents();  // the first list is delivered through the loop
  EXPECT_EQ("Connections (0 connected)", Find<QLabel>("lblConnections")->text());
}

// The steps run on one window and build on each other. The last one stops the server with a viewer
// still listed: the status says OFF, while the count and the list go on showing that viewer.
TEST_F(ViewControllerTest, StatusFollowsTheEngineStateAndTheViewers) {
  QSignalSpy changes(controller, &ViewController::isServerRunningChanged);
  const QColor green(52, 199, 89), gray(142, 142, 147);
  const struct {
    bool running;
    SCClientList clients;
    const char* status;
    QColor dot;
    const char* count;
    // A viewer takes one line made of a monitor sign, its name, a bar and its ID, and the line
    // break also follows the last one.
    QString list;
  } steps[] = {
      {false, {}, "Server: OFF", gray, "Connections (0 connected)", ""},
      {true, {}, "Server: ON (idle)", green, "Connections (0 connected)", ""},
      {true,
       {{"ID-1", "Tablet"}, {"ID-2", "Phone"}},
       "Server: ON (connected)",
       green,
       "Connections (2 connected)",
       QString::fromUtf8("\U0001F5A5 Tablet | ID-1\n\U0001F5A5 Phone | ID-2\n")},
      {false,
       {{"ID-1", "Tablet"}},
       "Server: OFF",
       gray,
       "Connections (1 connected)",
       QString::fromUtf8("\U0001F5A5 Tablet | ID-1\n")},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.status);
    controller->setProperty("isServerRunning", step.running);
    ClientsSet(step.clients);
    EXPECT_EQ(step.status, Status());
    EXPECT_EQ(step.dot, Dot());
    EXPECT_EQ(step.count, Find<QLabel>("lblConnections")->text());
    EXPECT_EQ(step.list, Find<QTextEdit>("listConnections")->toPlainText());
  }
  // The steps set false, true, true and false on a property that starts as false. Only the second
  // and the fourth change it, which makes two signals.
  EXPECT_EQ(2, changes.size()) << "one notice per change of the property";
}

TEST_F(ViewControllerTest, StopWhileStoppedRedrawsTheStoppedStateAndEmptiesTheList) {
  // A viewer is listed first, so that the empty list after Stop is the work of the click and not
  // the state the test began with.
  ClientsSet({{"ID-1", "Tablet"}});
  QTest::mouseClick(Find<QPushButton>("buttonStop"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ("Server: OFF", Status());
  EXPECT_TRUE(SCClientManager::shared().clients().isEmpty());
  EXPECT_TRUE(Find<QTextEdit>("listConnections")->toPlainText().isEmpty());
  EXPECT_EQ("Connections (0 connected)", Find<QLabel>("lblConnections")->text());
}

// The notice texts come from static functions, so no window or fixture is needed.
TEST(ViewControllerNotices, RotationAndBubbleTexts) {
  const QString keyboard =
      "Encryption needs to be enabled for keyboard over network. Enable \"Password Protection and Encryption\" in "
      "tessaview Driver Console.";
  // The codes 7, 255 and 13 have texts of their own. The others, zero and negative ones included,
  // share a general text that carries the number, as in "Not yet supported (-3)".
  const struct {
    int32_t code;
    UserNotice notice;
  } bubbles[] = {
      {7, {"BETA: tessaview Audio", "Not yet supported", "BETA: Audio not yet supported"}},
      {255, {"BETA: tessaview Keyboard", keyboard, "BETA: " + keyboard + " "}},
      {4, {"BETA: tessaview feature (4)", "Not yet supported", "BETA: Not yet supported (4)"}},
      {-3, {"BETA: tessaview feature (-3)", "Not yet supported", "BETA: Not yet supported (-3)"}},
      {0, {"BETA: tessaview feature (0)", "Not yet supported", "BETA: Not yet supported (0)"}},
      {13,
       {"tessaview Encryption", "Encryption is required but TLS is not available: viewers cannot connect.",
        "Encryption is required but TLS is not available: viewers cannot connect."}},
  };
  for (const auto& bubble : bubbles)
    EXPECT_EQ(bubble.notice, ViewController::guiBubbleNotice(bubble.code)) << bubble.code;
  // The toast for 255 ends in a space that is part of the expected text; the notice's own message
  // has none.
  EXPECT_TRUE(ViewController::guiBubbleNotice(255).toast.endsWith("Console. "));
  EXPECT_EQ((UserNotice{"BETA: tessaview Display Autorotation", "Not yet supported",
                        "BETA: Display autorotation not yet supported"}),
            ViewController::displayRotationNotice());
}

TEST_F(ViewControllerTest, EngineCallbacksPrintAndHandTheirToastToTheShownWindow) {
  std::vector<QString> toasts;
  notifyUserToastSinkSet([&toasts](const QString& toast) { toasts.push_back(toast); });
  StdoutCapture output;
  // The callbacks run on a thread of their own, as calls from outside the main thread. Joining it
  // before the main loop runs again also shows that they do not wait for the main thread.
  std::thread engine([this] {
    controller->OnEvtClientGuiBubbleCallback(-3);
    controller->OnEvtClientDisplayRotationCallback();
  });
  engine.join();
  // The toasts arrive on the main loop, which this wait keeps running, and in the order of the two
  // calls.
  EXPECT_TRUE(QTest::qWaitFor([&] { return toasts.size() == 2; }, kWaitMs));
  EXPECT_EQ((std::vector<QString>{"BETA: Not yet supported (-3)", "BETA: Display autorotation not yet supported"}),
            toasts);
  const std::vector<std::string> lines = output.Lines();
  // Further lines may follow, but the first two must be those of the callbacks; the assertion
  // guards the two index reads.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("UI OnEvtClientGuiBubbleCallback: -3", lines[0]);
  EXPECT_EQ("UI OnEvtClientDisplayRotationCallback", lines[1]);
}

TEST_F(ViewControllerTest, SaveAllInformationExportsOffTheMainThreadWithTheButtonDisabled) {
  auto* button = Find<QPushButton>("btnLogs");
  auto* progress = Find<QProgressBar>("progressLogs");
  // Holds the export open until the test lets it go, so the busy state can be checked without
  // depending on how long an export takes.
  std::atomic<bool> release{false};
  std::atomic<QThread*> exportThread{nullptr};
  // The replacement uses this test's local variables by reference, so the export must be over
  // before the test ends; the wait for the button at the end sees to that.
  controller->setSessionLogExport([&] {
    exportThread = QThread::currentThread();
    while (!release) std::this_thread::yield();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  // Checked with no events processed in between: the click itself disables the button, so a second
  // click cannot start another export meanwhile.
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(progress->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return exportThread != nullptr; }, kWaitMs));
  EXPECT_NE(QThread::currentThread(), exportThread.load());
  release = true;
  // The wait runs the main loop, through which the end of the export enables the button again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, kWaitMs));
  EXPECT_FALSE(progress->isVisible());
}

TEST_F(ViewControllerTest, EachDisplayNoticeCallsTheHandlerOnceOnTheMainThread) {
  StdoutCapture output;
  // Both notices are sent from another thread before the main loop gets to run, so handling them
  // as one would show up as a count of 1.
  std::thread([] {
    platform::DisplayReconfigurationNotify();
    platform::DisplayReconfigurationNotify();
  }).join();
  const auto count = [&] {
    const auto lines = output.Lines();
    return std::count(lines.begin(), lines.end(), "Screen parameters changed.");
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return count() == 2; }, kWaitMs));
  // The wait stops at two lines; one more pass through the loop gives a surplus third call the
  // chance to appear.
  QCoreApplication::processEvents();
  EXPECT_EQ(2, count());
}

TEST_F(ViewControllerTest, TerminationWithTheEngineStoppedOnlyPrints) {
  StdoutCapture output;
  controller->prepareForAppTermination();
  // The whole output is compared, so any further line, such as one from stopping an engine, would
  // fail the test.
  EXPECT_EQ(std::vector<std::string>{"ViewController: Preparing for app termination"}, output.Lines());
  EXPECT_FALSE(controller->isServerRunning());
}

}  // namespace
