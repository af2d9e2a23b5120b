// The console's real window on an X server, driven as a user would: Start,
// a viewer from the viewer library comes and goes (its departure reaches the
// desktop's notification service), sleep and wake from logind and the screen
// saver reach the engine, Stop, and quitting stops the engine first; every
// setting set from the window, a TLS viewer served with the shown password,
// and the closed window brought back from the tray; a refused Start says why;
// hover help shows above its control.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <optional>

#include "AppDelegate.h"
#include "ArtifactSave.h"
#include "DBusDaemon.h"
#include "DBusRecordingService.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "ISIConnectors.h"
#include "L4Connector.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "MainQueue.h"
#include "MessageBoxAnswerer.h"
#include "PreferencesSandbox.h"
#include "QtApplicationEnvironment.h"
#include "SCClientManager.h"
#include "SCSettings.h"
#include "SIServerEventsConnectors.h"
#include "ScopedEnvironmentVariable.h"
#include "StatusDotView.h"
#include "StdoutCapture.h"
#include "ToolProcess.h"
#include "TrayHost.h"
#include "TrayIconProbe.h"
#include "UtilCustomTooltip.h"
#include "UtilLoginItemManager.h"
#include "UtilMenuBarManager.h"
#include "ViewController.h"
#include "tsviewServerApi.h"

namespace {

// The environments are set up in this order and torn down in reverse. The application comes last
// because the xcb platform needs a running X server when it starts, and because the buses and the
// tray host should already be there for it.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);
const auto* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kSystemBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::System));
const auto* const kTray = ::testing::AddGlobalTestEnvironment(new TrayHost);
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("xcb"));

constexpr int kWaitMs = 30000;
constexpr uint32_t kLoopback = 0x7F000001;

// systemd-logind's manager object on the private system bus.
class FakeLogind : public DBusRecordingService {
 public:
  // The bus address is read from the environment while the fixture is being built, which happens
  // after the global environments are set up. The test can then emit the manager's signals itself
  // through SignalEmit.
  FakeLogind()
      : DBusRecordingService("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", {},
                             QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"))) {}
};

// Runs the delegate and the engine inside the test process, with recorded notifications and a fake
// logind around them. The settings, the listen endpoint, the engine's callbacks and the client
// list are process-wide and outlive a fixture, so SetUp and TearDown have to put them into a known
// state for the next test.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(notifications.Registered());
    ASSERT_TRUE(logind.Registered());
    // The trace levels must be stored before a test calls Start(), which recognises a listening
    // engine by one of its trace lines.
    TracesOn();
    SIConnectorsSet(nullptr);
    // Port 0 lets the system pick a free port, so a test does not collide with another listener.
    // Start() asks the engine afterwards which port it got.
    SIServerEventsConnectorsGet().ListenEndpointSet(kLoopback, 0);
    delegate = std::make_unique<AppDelegate>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&delegate->window()));
  }
  void TearDown() override {
    // The delegate goes first, while the engine it works with still exists. The explicit stop then
    // covers tests that end with the server running, such as the one that closes and reopens the
    // window, and the callbacks are cleared so that none stays registered after its receiver is
    // gone.
    delegate.reset();
    tsviewServerStop();
    tsviewServerEventCallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
    SIConnectorsSet(nullptr);
    SIServerEventsConnectorsGet().ListenEndpointSet(0, 28252);
    tsviewCommL5DebugLevelSet(0, nullptr);
    SCClientManager::shared().setClients({});
  }

  // Command traces of the engine's main loop, and the listener's start.
  static void TracesOn() {
    SCSettings::shared().setUInt("DebugLevelSRV", 2);
    SCSettings::shared().setUInt("DebugLevelCSE", 16);
  }
  template <typename Widget>
  Widget* Find(const char* name) {
    // Looks the control up by object name and type, and gives null when there is no such child.
    // The callers use the result without a check, so renaming a control in the window means
    // renaming it here too.
    return delegate->window().findChild<Widget*>(name);
  }
  QString Text(const char* label) { return Find<QLabel>(label)->text(); }
  // The toast with this text once it has faded in, or null.
  QWidget* ToastShown(const QString& text) {
    // Waiting runs the event loop, in which a toast may be deleted. The QPointer turns null in
    // that case, so neither the opacity check nor the caller gets a dangling pointer.
    QPointer<QWidget> toast;
    Await([&] {
      for (QWidget* shown : delegate->viewController().findChildren<QWidget*>("toast"))
        if (shown->findChild<QLabel*>("toastLabel")->text() == text) toast = shown;
      // Opacity reaches exactly 1.0 at the end of the fade-in. Returning earlier would let a
      // screenshot show a half transparent toast.
      return toast && qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect())->opacity() == 1.0;
    });
    return toast;
  }
  // Returns a copy of the first recorded match. An empty body matches any body; a test that
  // expects several notifications with the same summary has to pass the body to tell them apart.
  std::optional<RecordingNotificationService::Notification> NotificationFind(const QString& summary,
                                                                              const QString& body = {}) const {
    for (const auto& notification : notifications.Notifications())
      if (notification.summary == summary && (body.isEmpty() || notification.body == body)) return notification;
    return std::nullopt;
  }
  // Presses Start and waits until viewers can connect; the port, or 0.
  uint16_t Start() {
    // The capture has to exist before the click, or the listen line could be written before anyone
    // records it.
    LogCapture log;
    QTest::mouseClick(Find<QPushButton>("buttonStart"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return log.Contains(">> L5Connector::Listen"); }, kWaitMs)) return 0;
    // The configured port is 0, so the number viewers need is known to the listening connector
    // alone.
    return static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->PortGet();
  }
  bool Await(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitMs); }

  PreferencesSandbox preferences;
  RecordingNotificationService notifications;
  FakeLogind logind;
  MainQueueQtPump pump;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ConsoleWindowTest, StartAViewerComesAndGoesStop) {
  EXPECT_EQ("Server: OFF", Text("lblStatusServer"));
  const uint16_t port = Start();
  ASSERT_NE(0, port);
  EXPECT_EQ("Server: ON (idle)", Text("lblStatusServer"));
  EXPECT_EQ(QColor(52, 199, 89), Find<StatusDotView>("statusServer")->color());
  EXPECT_TRUE(delegate->viewController().isServerRunning());

  auto viewer = std::make_unique<E2EViewer>(u"CONSOLE-VIEWER-1");
  viewer->m_Identification.deviceName = u"Living-room tablet";
  ASSERT_TRUE(viewer->Connect(port));
  // The connection is reported while the event loop runs, so the count is awaited. The status text
  // and the client list are then read without waiting, which requires them to be up to date by the
  // time the count changes.
  ASSERT_TRUE(Await([&] { return Text("lblConnections") == "Connections (1 connected)"; }));
  EXPECT_EQ("Server: ON (connected)", Text("lblStatusServer"));
  // value(0) gives a default-constructed client when the list is empty, so a missing entry fails
  // the comparison below instead of indexing past the end.
  const SCClient listed = SCClientManager::shared().clients().value(0);
  EXPECT_EQ("CONSOLE-VIEWER-1", listed.id);
  EXPECT_TRUE(listed.description.contains("Living-room tablet")) << listed.description.toStdString();
  // One line for the viewer: a monitor symbol, the description, a bar and the identifier, closed
  // by a newline. The full comparison also shows that no second entry is listed.
  EXPECT_EQ(QString::fromUtf8("\U0001F5A5 ") + listed.description + " | CONSOLE-VIEWER-1\n",
            Find<QTextEdit>("listConnections")->toPlainText());

  EXPECT_FALSE(ArtifactSave(delegate->window().grab(), "console-window-viewer.png").isEmpty());

  viewer.reset();  // the viewer leaves
  // Other notices (such as input devices X cannot offer) may come first.
  const auto departure = [&] { return NotificationFind("BETA: tessaview viewer disconnected"); };
  ASSERT_TRUE(Await([&] { return departure().has_value(); }));
  // The notice must carry the description that was copied while the viewer was still connected,
  // since the list no longer holds it after the departure.
  EXPECT_EQ(listed.description, departure()->body);
  EXPECT_TRUE(Await([&] { return Text("lblConnections") == "Connections (0 connected)"; }));
  EXPECT_EQ("Server: ON (idle)", Text("lblStatusServer"));

  QTest::mouseClick(Find<QPushButton>("buttonStop"), Qt::LeftButton);
  EXPECT_EQ("Server: OFF", Text("lblStatusServer"));
  EXPECT_EQ(QColor(142, 142, 147), Find<StatusDotView>("statusServer")->color());
  EXPECT_TRUE(Find<QTextEdit>("listConnections")->toPlainText().isEmpty());
  // Nothing is awaited after the click: the stop has to be complete, with the listener closed,
  // when the button's handler returns.
  EXPECT_FALSE(LoopbackPortAccepts(port));
}

TEST_F(ConsoleWindowTest, SleepAndWakeOfSystemAndDisplaysReachTheEngine) {
  ASSERT_NE(0, Start());
  // Both captures begin after the start, so the lines found below come from the four events and
  // not from starting the engine.
  StdoutCapture output;
  LogCapture log;
  const struct {
    std::function<void()> cause;
    const char* line;
    const char* engineCommand;
  } events[] = {
      {[&] { logind.SignalEmit("PrepareForSleep", {true}); }, "System power suspending...",
       "SEThreadMainEventHandler::Run SE_MAIN_EVT_POWER_SUSPEND"},
      {[&] { logind.SignalEmit("PrepareForSleep", {false}); }, "System power resumed...",
       "SEThreadMainEventHandler::Run SE_MAIN_EVT_POWER_RESUMED"},
      {[] {
         std::string ignored;
         // The tool is a separate X client that forces the screen saver on, so the console has to
         // learn of it from the X server, as on a real desktop.
         ToolRun({"/usr/bin/xset", "s", "activate"}, ignored, kWaitMs);
       },
       "Display suspended...", nullptr},
      {[] {
         std::string ignored;
         ToolRun({"/usr/bin/xset", "s", "reset"}, ignored, kWaitMs);
       },
       "Display resumed...", nullptr},
  };
  // The log keeps the lines of earlier events, so finding the command once proves nothing for a
  // later event. The counters hold how many lines are due: the system's sleep needs one suspend
  // line, and the display's sleep, the third event, needs two. The same holds for the two resume
  // events.
  size_t suspends = 0, resumes = 0;
  for (const auto& event : events) {
    SCOPED_TRACE(event.line);
    event.cause();
    EXPECT_TRUE(Await([&] { return output.Contains(event.line); })) << output.Text();
    // Display sleep and wake reach the engine as the same commands.
    const bool suspend = std::string(event.line).find("suspend") != std::string::npos;
    (suspend ? suspends : resumes) += 1;
    const char* command = suspend ? "SE_MAIN_EVT_POWER_SUSPEND" : "SE_MAIN_EVT_POWER_RESUMED";
    EXPECT_TRUE(Await([&] { return log.Lines(command).size() >= (suspend ? suspends : resumes); }));
  }
}

TEST_F(ConsoleWindowTest, ClosingHidesTheWindowAndKeepsTheEngineReopenShowsIt) {
  const uint16_t port = Start();
  ASSERT_NE(0, port);
  delegate->window().close();
  EXPECT_FALSE(delegate->window().isVisible());
  // Lets the events that closing has queued run first, so that a shutdown triggered by them would
  // show up in the checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(LoopbackPortAccepts(port));
  EXPECT_EQ("Server: ON (idle)", Text("lblStatusServer"));
  delegate->applicationShouldHandleReopen();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&delegate->window()));
}

TEST_F(ConsoleWindowTest, QuitStopsTheEngineBeforeTheEnd) {
  const uint16_t port = Start();
  ASSERT_NE(0, port);
  StdoutCapture output;
  // Keyboard shortcuts work in the active window, so the key press has to wait until the window
  // has been activated.
  delegate->window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&delegate->window()));
  QTest::keyClick(&delegate->window(), Qt::Key_Q, Qt::ControlModifier);
  // keyClick delivers the key before it returns, so the sequence has already run and its output
  // can be read without waiting. The first two lines are fixed; further ones may follow, hence the
  // check for at least two.
  const std::vector<std::string> lines = output.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("App should terminate", lines[0]);
  EXPECT_EQ("ViewController: Preparing for app termination", lines[1]);
  EXPECT_FALSE(delegate->viewController().isServerRunning());
  EXPECT_FALSE(LoopbackPortAccepts(port)) << "the engine stopped within the sequence";
  // A second request finds the sequence done.
  delegate->applicationShouldTerminate();
  EXPECT_EQ(lines.size(), output.Lines().size());
}

TEST_F(ConsoleWindowTest, EverySettingFromTheWindowATlsViewerWithTheShownPasswordAndTheWindowBackFromTheTray) {
  delegate->applicationDidFinishLaunching();  // the tray item
  // Reads the value back from the settings file in the sandbox, not from the window. A key that is
  // absent gives nullopt, which the checks after the clearing rely on.
  const auto stored = [&](const char* key) { return preferences.ValueText(key); };
  const auto click = [](QWidget* control) {
    // Where a user clicks: a checkbox on its box, a button in its middle.
    const bool box = qobject_cast<QCheckBox*>(control) != nullptr;
    QTest::mouseClick(control, Qt::LeftButton, {}, box ? QPoint(8, control->height() / 2) : control->rect().center());
  };
  auto* password = Find<QLineEdit>("txtPassword");
  EXPECT_EQ(password->text().toStdString(), stored("EncryptionPassword")) << "made and stored at the first launch";

  {
    // The answerer must be in place before the click, because a modal question keeps the click
    // from returning until somebody answers it.
    MessageBoxAnswerer answer("OK");
    click(Find<QPushButton>("btnCleartessaviewSettings"));
    ASSERT_EQ("Clear tessaview Settings", answer.Seen().value(0));
  }
  // Clearing removes the trace levels that SetUp stored. Start() would then wait in vain for its
  // trace line, so diagnostics have to be switched on before it is called further down.
  for (const char* key : {"DebugLevelSRV", "DebugLevelCSE", "RetinaResolutionEnabled"})
    EXPECT_EQ(std::nullopt, stored(key)) << key;
  EXPECT_EQ("45000", stored("ConnectionLossDelayMS"));
  EXPECT_EQ("0", stored("ConnectionCloseDelay"));
  // The password survives the clearing, and the field and the stored value still agree.
  EXPECT_EQ(password->text().toStdString(), stored("EncryptionPassword"));

  click(Find<QCheckBox>("chkRetinaResolution"));
  EXPECT_EQ("1", stored("RetinaResolutionEnabled"));
  click(Find<QCheckBox>("chkEncryption"));
  EXPECT_EQ("1", stored("EncryptionSslEnable"));
  // Diagnostics on also turns on the traces the Start below waits for.
  click(Find<QCheckBox>("chkDiagnosticCollection"));
  EXPECT_EQ("1", stored("DiagnosticEnabled"));
  EXPECT_EQ("87", stored("DebugLevelSRV"));
  EXPECT_EQ("21", stored("DebugLevelCSE"));
  // The fields take seconds and the settings hold milliseconds. Typing 6o0 loses the letter and
  // leaves 60, stored as 60000; typing 3 is stored as 3000.
  for (const auto& [field, typed, key, value] :
       {std::tuple{"txtConnectionTimeout", "6o0", "ConnectionLossDelayMS", "60000"},
        std::tuple{"txtDisconnectDelayVideoWall", "3", "ConnectionCloseDelay", "3000"}}) {
    auto* edit = Find<QLineEdit>(field);
    click(edit);
    // With the old text selected, the typed characters replace it instead of being added to it;
    // Return then commits the value.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(value, stored(key)) << field;
  }
  EXPECT_EQ("60", Find<QLineEdit>("txtConnectionTimeout")->text());
  const QString first = password->text();
  click(Find<QPushButton>("btnNewPassword"));
  EXPECT_NE(first, password->text());
  EXPECT_EQ(password->text().toStdString(), stored("EncryptionPassword"));
  click(Find<QCheckBox>("chkAutoStart"));
  EXPECT_TRUE(std::filesystem::exists(UtilLoginItemManager::autostartPath().toStdString()));
  EXPECT_TRUE(UtilLoginItemManager::shared().isLaunchAtLoginEnabled());

  const uint16_t port = Start();
  ASSERT_NE(0, port);
  EXPECT_EQ("Server: ON (idle)", Text("lblStatusServer"));
  EXPECT_FALSE(Find<QCheckBox>("chkDiagnosticCollection")->isEnabled()) << "tracing is set while the server is off";

  // Encryption is on: the wrong password is refused, the shown one is served.
  const std::string wrong = "00000000";
  EXPECT_FALSE(E2EViewer(u"CONSOLE-WRONG-KEY").Connect(port, &wrong));
  const std::string shown = password->text().toStdString();
  auto viewer = std::make_unique<E2EViewer>(u"CONSOLE-TLS-VIEWER");
  viewer->m_Identification.deviceName = u"Kitchen tablet";
  ASSERT_TRUE(viewer->Connect(port, &shown));
  ASSERT_TRUE(Await([&] { return Text("lblConnections") == "Connections (1 connected)"; }));
  EXPECT_EQ("Server: ON (connected)", Text("lblStatusServer"));
  ASSERT_TRUE(viewer->ReceiveUntil([&] { return !viewer->m_Frames.empty(); })) << "frames arrive over TLS";

  // Save All Information exports this run's engine lines off the main thread.
  QTemporaryDir logs;
  // The variable must point to the temporary directory before the click, since the export goes to
  // the tessaview folder beneath it and would otherwise land in the user's own state directory.
  ScopedEnvironmentVariable stateHome("XDG_STATE_HOME", logs.path().toStdString());
  auto* save = Find<QPushButton>("btnLogs");
  click(save);
  // The button is disabled as soon as the click returns and enabled again when the export is done.
  // That makes it the signal to wait for before the directory is read.
  EXPECT_FALSE(save->isEnabled());
  ASSERT_TRUE(Await([&] { return save->isEnabled(); }));
  const QFileInfoList exported = QDir(logs.path() + "/tessaview").entryInfoList(QDir::Files);
  ASSERT_EQ(1, exported.size());
  EXPECT_TRUE(exported[0].fileName().endsWith("_tessaview_driver_Linux.log"));
  QFile exportedFile(exported[0].filePath());
  ASSERT_TRUE(exportedFile.open(QIODevice::ReadOnly));
  const QString exportedText = QString::fromUtf8(exportedFile.readAll());
  EXPECT_TRUE(exportedText.contains("LINUX SYSTEM INFO"));
  EXPECT_TRUE(exportedText.contains("L5Connector::Listen")) << "the engine's traces of this run";
  const QString settingsShot = ArtifactSave(delegate->window().grab(), "console-window.png");
  EXPECT_FALSE(settingsShot.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(settingsShot));

  // The viewer leaves: its toast shows in the window.
  const QString description = SCClientManager::shared().clients().value(0).description;
  viewer.reset();
  // Pictured once it has faded in.
  ASSERT_NE(nullptr, ToastShown("BETA: tessaview viewer disconnected " + description));
  EXPECT_FALSE(ArtifactSave(delegate->window().grab(), "console-window-toast.png").isEmpty());

  // Closed, the window leaves the engine serving; the tray icon brings it back.
  delegate->window().close();
  EXPECT_FALSE(delegate->window().isVisible());
  EXPECT_TRUE(LoopbackPortAccepts(port));
  // The icon has an area on the screen once the host has docked it, and the click below needs that
  // area's centre.
  ASSERT_TRUE(Await([] { return TrayIconArea().isValid(); })) << "the tray host docked the icon";
  ASSERT_TRUE(PointerClick(TrayIconArea().center(), 1));
  ASSERT_TRUE(Await([&] { return delegate->window().isVisible(); }));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&delegate->window()));

  click(Find<QPushButton>("buttonStop"));
  EXPECT_EQ("Server: OFF", Text("lblStatusServer"));
  EXPECT_TRUE(Find<QCheckBox>("chkDiagnosticCollection")->isEnabled());

  // The tray menu's Quit runs the termination sequence.
  StdoutCapture output;
  QMenu* menu = UtilMenuBarManager::shared().statusItem()->contextMenu();
  ASSERT_EQ(1, menu->actions().size());
  // The action is triggered without opening the menu, whose own event loop would block the test.
  // The sequence has finished when trigger() returns, so the lines can be read at once.
  menu->actions()[0]->trigger();
  const std::vector<std::string> lines = output.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("App should terminate", lines[0]);
  EXPECT_EQ("ViewController: Preparing for app termination", lines[1]);
}

TEST_F(ConsoleWindowTest, AStartRefusedForAnUnreadableSettingsFileSaysWhyTheClearedFileServes) {
  // The file stops being a property list while the window is open (edited by hand).
  std::ofstream(preferences.FilePath(), std::ios::trunc) << "EncryptionSslEnable = 1\n";
  // Kept to compare byte for byte after the refused start, which must leave a hand-edited file as
  // the user wrote it.
  const std::string unreadable = preferences.FileRead();
  // The same sentence is expected in three places: on standard output behind a prefix, as the
  // notification's body and in the toast. It names the file and both ways out.
  const QString reason = "The settings file " + QString::fromStdString(preferences.FilePath()) +
                         " cannot be read (not a property list). Repair it, or clear it with Clear Settings, then "
                         "press Start again.";
  {
    StdoutCapture output;
    QTest::mouseClick(Find<QPushButton>("buttonStart"), Qt::LeftButton);
    EXPECT_TRUE(output.Contains(("Failed to start the server: " + reason + "\n").toStdString())) << output.Text();
  }
  EXPECT_EQ("Server: OFF", Text("lblStatusServer"));
  EXPECT_EQ(QColor(142, 142, 147), Find<StatusDotView>("statusServer")->color());
  EXPECT_FALSE(delegate->viewController().isServerRunning());
  ASSERT_TRUE(Await([&] { return NotificationFind("tessaview Start failed").has_value(); }));
  EXPECT_EQ(reason, NotificationFind("tessaview Start failed")->body);
  ASSERT_NE(nullptr, ToastShown(reason));
  const QString shot = ArtifactSave(delegate->window().grab(), "console-start-refused.png");
  EXPECT_FALSE(shot.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(shot));
  EXPECT_EQ(unreadable, preferences.FileRead()) << "neither the engine nor the console rewrote it";

  {
    MessageBoxAnswerer answer("OK");
    QTest::mouseClick(Find<QPushButton>("btnCleartessaviewSettings"), Qt::LeftButton);
    ASSERT_EQ("Clear tessaview Settings", answer.Seen().value(0));
  }
  // The levels stored in SetUp were lost with the old file. They can be stored again only now that
  // the cleared file is readable, and Start() needs them.
  TracesOn();
  const uint16_t port = Start();
  ASSERT_NE(0, port);
  EXPECT_EQ("Server: ON (idle)", Text("lblStatusServer"));

  // A second Start is refused as well, and says so; the server keeps running.
  QTest::mouseClick(Find<QPushButton>("buttonStart"), Qt::LeftButton);
  const QString running = "The server is already running.";
  // The notification of the first refusal has the same summary and is still recorded, so the body
  // is needed to find the second one.
  ASSERT_TRUE(Await([&] { return NotificationFind("tessaview Start failed", running).has_value(); }));
  ASSERT_NE(nullptr, ToastShown(running));
  EXPECT_EQ("Server: ON (idle)", Text("lblStatusServer"));
  EXPECT_TRUE(LoopbackPortAccepts(port));
}

TEST_F(ConsoleWindowTest, HoverHelpShowsAboveItsControl) {
  for (const char* name : {"imgInfoPermissionScreenRecording", "imgInfoAccessibility", "chkRetinaResolution"}) {
    SCOPED_TRACE(name);
    QWidget* view = Find<QWidget>(name);
    // The manager belongs to the control and exposes its popover, which is null while no help is
    // shown. The waits below use that for both appearing and disappearing.
    const InstantTooltipManager* manager = InstantTooltipManager::attached(view);
    ASSERT_NE(nullptr, manager);
    // Moves the real pointer, so the hover events come from the X server as they do for a user.
    QCursor::setPos(view->mapToGlobal(view->rect().center()));
    ASSERT_TRUE(Await([&] { return manager->popover() && manager->popover()->isVisible(); }));
    const QWidget* popover = manager->popover();
    EXPECT_EQ(manager->tooltipText(), popover->findChild<QLabel*>("instantTooltipLabel")->text());
    // Both values are screen coordinates, with y growing downwards. A popover at y 100 that is 30
    // high has its bottom at 129, so the control's top edge may not be less than 129.
    EXPECT_LE(popover->geometry().bottom(), view->mapToGlobal(QPoint(0, 0)).y()) << "above the control";
    const QRect area = popover->geometry().united(delegate->window().frameGeometry()).adjusted(-10, -10, 10, 10);
    QImage shot;
    // Pictured once the X server shows the popover's own grey.
    ASSERT_TRUE(Await([&] {
      // Window 0 is the whole screen. The popover is a window of its own, so grabbing the
      // console's window would leave it out of the picture.
      shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
      // Takes a point 3 pixels below the popover's top edge, at its horizontal centre, and shifts
      // it into the picture's coordinates. With a popover top of 100 and an area starting at y 90,
      // the row looked at is 13.
      const QPoint inside = QPoint(popover->geometry().center().x(), popover->geometry().top() + 3) - area.topLeft();
      return shot.pixelColor(inside) == QColor(0xfa, 0xfa, 0xfa);
    }));
    const QString path = ArtifactSave(QPixmap::fromImage(shot), QString("console-tooltip-%1.png").arg(name));
    EXPECT_FALSE(path.isEmpty());
    std::printf("screenshot: %s\n", qPrintable(path));
    // Moves the pointer to the window's corner, off the control. Waiting for the popover to go
    // keeps it out of the next control's check and picture.
    QCursor::setPos(delegate->window().mapToGlobal(QPoint(2, 2)));
    ASSERT_TRUE(Await([&] { return manager->popover() == nullptr; }));
  }
}

}  // namespace
