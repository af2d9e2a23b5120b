// The window's settings and permission panels on the offscreen platform,
// against the real preferences file and a fake permission checker: what each
// control shows at set-up, what each action writes, the timeout fields'
// filter and parse, Clear Settings behind its alert, and the permission poll.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ArtifactSave.h"
#include "DBusDaemon.h"
#include "FakePermissionChecker.h"
#include "MainQueue.h"
#include "MessageBoxAnswerer.h"
#include "PreferencesSandbox.h"
#include "QtApplicationEnvironment.h"
#include "StdoutCapture.h"
#include "UtilCustomTooltip.h"
#include "UtilLoginItemManager.h"
#include "ViewController.h"

namespace {

// Both calls run while the file's constants are initialised, before any test starts. googletest
// takes ownership of the environments, sets them up in the order they were registered and tears
// them down in reverse, so the session bus is there before the application starts and until after
// it has ended.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

// The upper limit of one wait, not a delay: a wait ends as soon as its condition holds. It is five
// times the poll's interval of 2000 ms, so a slow machine can be late for a round without failing
// the test.
constexpr int kWaitMs = 10000;
const QColor kRed(255, 59, 48);
const QColor kGranted(150, 150, 150);
const char* const kMissingPermission = "Missing permission(s). Please grant the required access to continue.";

// The order matters: CheckboxesWriteTheirKeys pairs these keys by index with the values written
// when diagnostics go on. Index 3, DebugLevelSRV, goes with "87" and index 7, DebugLevelCSE, with
// "21". A key added here needs a value at the same place there.
const char* const kTraceKeys[] = {"DiagnosticEnabled", "DebugLevel",    "DebugLevelAPI", "DebugLevelSRV",
                                  "DebugLevelCUA",     "DebugLevelCUI", "DebugLevelCNE", "DebugLevelCSE",
                                  "DebugLevelTAP",     "DebugLevelIMG", "DebugLevelPLS"};

// The fixture opens no window by itself. A test first writes the preferences file it needs and
// then calls Open, because the controls take their values from the file at set-up. A second Open
// on the same sandbox plays the next launch.
class PanelTest : public ::testing::Test {
 protected:
  // The destructor's body runs before the members are destroyed, so the window and its controller
  // go while the preferences, the fake checker and the pump still exist.
  ~PanelTest() override { delete window; }

  // Opens the window as a launch does, with the permissions as given.
  void Open(bool screenRecording = true, bool accessibility = true) {
    // The permissions are set before the controller is built, since its set-up already decides
    // from them how the checkboxes and Start look and whether a poll begins.
    permissions.setScreenRecording(screenRecording);
    permissions.setAccessibility(accessibility);
    // Deleting the old window deletes its controller and controls too. Pointers that Find returned
    // before a second Open are dangling after it and have to be looked up again.
    delete window;
    window = new QMainWindow;
    controller = new ViewController;
    // The window takes ownership of the controller here, which is why nothing deletes the
    // controller directly.
    window->setCentralWidget(controller);
    window->show();
  }

  template <typename Widget>
  Widget* Find(const char* name) {
    // Searches the controller's whole widget tree by object name. A wrong name or a type that does
    // not fit gives null, and the callers use the result without checking it.
    return controller->findChild<Widget*>(name);
  }
  QLineEdit* Field(const char* name) { return Find<QLineEdit>(name); }

  // Reads the value as text from the preferences, whatever its type there, and gives nullopt for
  // an absent key. Tests can therefore tell a stored "0" from a key that was not written.
  std::optional<std::string> Stored(const std::string& key) const { return preferences.ValueText(key); }

  // Types as a user: the field emptied, the keys typed, then Return.
  void Enter(QLineEdit* field, const QString& keys) {
    // Real key events are sent instead of setText, so the text passes the field's filter and
    // counts as an edit by the user. The callers press Return themselves, which lets them look at
    // the text between the typing and the end of the edit.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, keys);
  }

  // Clicks on the box, where a user clicks a checkbox.
  static void Click(QCheckBox* checkbox) {
    // By default QTest clicks the centre of a widget. A checkbox reacts on its box and label, and
    // in a wide layout the centre can lie beside both, so the click goes 8 pixels from the left
    // edge at half the height.
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, QPoint(8, checkbox->height() / 2));
  }

  // An empty result means either that no tooltip is attached or that its text is empty; the tests
  // treat the two alike.
  static QString Tooltip(QWidget* view) {
    const InstantTooltipManager* manager = InstantTooltipManager::attached(view);
    return manager ? manager->tooltipText() : QString();
  }

  // These members are built in this order and destroyed in reverse, so the sandbox is in place
  // before the fake checker and the pump, and outlasts them.
  PreferencesSandbox preferences;
  FakePermissionChecker permissions{true, true};
  MainQueueQtPump pump;
  // Null until the first Open. The fixture owns the window and the window owns the controller, so
  // both pointers change together.
  QMainWindow* window = nullptr;
  ViewController* controller = nullptr;
};

// Seconds are typed and milliseconds are stored. A row checks four moments: the text after typing,
// the stored value after Return, the text after Return, and the text a new window shows from the
// same file.
TEST_F(PanelTest, TimeoutFieldsFilterTypingAndStoreOrRefillAtTheEndOfAnEdit) {
  const struct {
    const char* field;
    // Decides what a rejected entry falls back to: with the keys present the field refills with 30
    // or 2, without them with the defaults 45 or 0.
    bool storedBefore;  // 30 s and 2 s, else no timeout keys
    QString keys;
    // The filter works on single characters and keeps digits and minus signs: "4a5" becomes "45"
    // and "+5 s" becomes "5". It does not judge the whole, so "5-3" stays in the field until the
    // parse at the end of the edit rejects it.
    QString whileTyping;
    // The product must fit an unsigned 64-bit number, whose largest value is 18446744073709551615.
    // 18446744073709551 s gives 18446744073709551000 and is stored; one second more does not fit
    // and the old 30000 stays. The entry -3 is stored as 4294967295, which is 2^32 - 1.
    std::optional<std::string> stored;
    // An accepted entry stays as it was typed, so "007" is not rewritten although 7000 is stored.
    // A rejected one is replaced by the value in force.
    QString afterEdit;
    // Shows how the stored number is read back, which can differ from what was typed: 4294967295
    // appears as -1. Beyond the signed 64-bit limit of 9223372036854775807 the default appears:
    // 9223372036854776000 gives 45 for the timeout and 0 for the delay, while 9223372036854775000
    // is still shown as 9223372036854775.
    QString nextLaunch;
  } rows[] = {
      {"txtConnectionTimeout", true, "4a5", "45", "45000", "45", "45"},
      {"txtConnectionTimeout", true, "007", "007", "7000", "007", "7"},
      {"txtConnectionTimeout", true, "-3", "-3", "4294967295", "-3", "-1"},
      {"txtConnectionTimeout", true, "+5 s", "5", "5000", "5", "5"},
      {"txtConnectionTimeout", true, "", "", "30000", "30", "30"},
      {"txtConnectionTimeout", true, "-", "-", "30000", "30", "30"},
      {"txtConnectionTimeout", false, "-", "-", std::nullopt, "45", "45"},
      {"txtConnectionTimeout", true, "5-3", "5-3", "30000", "30", "30"},
      {"txtConnectionTimeout", true, "18446744073709551", "18446744073709551", "18446744073709551000",
       "18446744073709551", "45"},
      {"txtConnectionTimeout", true, "18446744073709552", "18446744073709552", "30000", "30", "30"},
      {"txtConnectionTimeout", true, "9223372036854776", "9223372036854776", "9223372036854776000", "9223372036854776",
       "45"},
      {"txtConnectionTimeout", true, "9223372036854775", "9223372036854775", "9223372036854775000", "9223372036854775",
       "9223372036854775"},
      {"txtConnectionTimeout", true, "99999999999999999999", "99999999999999999999", "30000", "30", "30"},
      {"txtDisconnectDelayVideoWall", true, "-3", "-3", "4294967295", "-3", "-1"},
      {"txtDisconnectDelayVideoWall", true, "0", "0", "0", "0", "0"},
      {"txtDisconnectDelayVideoWall", true, "", "", "2000", "2", "2"},
      {"txtDisconnectDelayVideoWall", false, "-", "-", "0", "0", "0"},
      {"txtDisconnectDelayVideoWall", true, "9223372036854776", "9223372036854776", "9223372036854776000",
       "9223372036854776", "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " '" + row.keys.toStdString() + "'");
    // One side is made a std::string so that the text is compared; two const char pointers would
    // be compared by address.
    const std::string key = row.field == std::string("txtConnectionTimeout") ? "ConnectionLossDelayMS"
                                                                              : "ConnectionCloseDelay";
    // The file is written anew for every row, so no row sees what the one before it stored.
    preferences.FileWrite(row.storedBefore ? "<key>ConnectionLossDelayMS</key><integer>30000</integer>\n"
                                             "<key>ConnectionCloseDelay</key><integer>2000</integer>\n"
                                           : "");
    Open();
    QLineEdit* field = Field(row.field);
    Enter(field, row.keys);
    // Checked before Return, so that the filter is tested apart from the parse and the refill.
    EXPECT_EQ(row.whileTyping, field->text());
    // Return makes the line edit emit editingFinished, at which the entry is stored or refilled.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(row.stored, Stored(key));
    EXPECT_EQ(row.afterEdit, field->text());
    Open();
    EXPECT_EQ(row.nextLaunch, Field(row.field)->text());
  }
}

// Fields also report the end of an edit when they merely lose the focus. If that stored the shown
// text, walking through the panel would turn the default of 45 s into a setting of the user.
TEST_F(PanelTest, AFieldLeftWithoutAnEditStoresNothing) {
  Open();
  EXPECT_EQ("45", Field("txtConnectionTimeout")->text());
  EXPECT_EQ(Stored("ConnectionCloseDelay"), "0") << "an absent disconnect delay is written when shown";
  // The signal is emitted by hand with the text untouched. The field shows a valid 45, so the
  // absent key proves that the missing edit, not the parse, held the store back.
  emit Field("txtConnectionTimeout")->editingFinished();
  EXPECT_EQ(std::nullopt, Stored("ConnectionLossDelayMS"));
  // A refill after an invalid entry is no edit either.
  Enter(Field("txtConnectionTimeout"), "-");
  QTest::keyClick(Field("txtConnectionTimeout"), Qt::Key_Return);
  // The refill has put "45" back, a text that would parse to 45000. Nothing may be stored for it,
  // because the program and not the user changed the field.
  emit Field("txtConnectionTimeout")->editingFinished();
  EXPECT_EQ(std::nullopt, Stored("ConnectionLossDelayMS"));
}

// Each row is a preferences body and what the controls must make of it at set-up, including values
// out of the usual range or of another type.
TEST_F(PanelTest, SetUpShowsTheFileAndAStoredPassword) {
  const struct {
    const char* body;
    // An integer other than 1 can switch a box on, as EncryptionSslEnable 7 does, whereas the
    // string "1" for RetinaResolutionEnabled leaves its box off.
    bool retina, encryption, diagnostics;
    // Milliseconds are cut toward zero when shown as seconds: -5999 gives -5 and 1999 gives 1. A
    // timeout of 4294967295 or -1 shows as -1, and a negative delay appears undivided, so -5000
    // stays "-5000".
    QString timeout, delay;
  } rows[] = {
      {"", false, false, false, "45", "0"},
      {"<key>RetinaResolutionEnabled</key><integer>1</integer><key>EncryptionSslEnable</key><integer>7</integer>"
       "<key>DiagnosticEnabled</key><integer>1</integer><key>ConnectionLossDelayMS</key><integer>4294967295</integer>"
       "<key>ConnectionCloseDelay</key><integer>-5000</integer><key>EncryptionPassword</key><string>0A1B2C3D</string>",
       true, true, true, "-1", "-5000"},
      {"<key>ConnectionLossDelayMS</key><integer>-1</integer><key>ConnectionCloseDelay</key><integer>-1</integer>"
       "<key>RetinaResolutionEnabled</key><string>1</string>",
       false, false, false, "-1", "-1"},
      {"<key>ConnectionLossDelayMS</key><integer>-5999</integer><key>ConnectionCloseDelay</key><integer>1999</integer>",
       false, false, false, "-5", "1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    preferences.FileWrite(row.body);
    Open();
    EXPECT_EQ(row.retina, Find<QCheckBox>("chkRetinaResolution")->isChecked());
    EXPECT_EQ(row.encryption, Find<QCheckBox>("chkEncryption")->isChecked());
    EXPECT_EQ(row.diagnostics, Find<QCheckBox>("chkDiagnosticCollection")->isChecked());
    EXPECT_EQ(row.timeout, Field("txtConnectionTimeout")->text());
    EXPECT_EQ(row.delay, Field("txtDisconnectDelayVideoWall")->text());
    const QString password = Field("txtPassword")->text();
    // The form is eight upper-case hexadecimal digits, whether the password came from the file or
    // was made at set-up.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(password).hasMatch()) << password.toStdString();
    EXPECT_EQ(Stored("EncryptionPassword"), password.toStdString()) << "a missing password is made and stored";
    // Only the row that carries this password checks for it: set-up must keep a stored password
    // and not replace it with a new one.
    if (std::string(row.body).find("0A1B2C3D") != std::string::npos) {
      EXPECT_EQ("0A1B2C3D", password);
    }
  }
}

TEST_F(PanelTest, SetUpLeavesAnUnreadableFileAsItIs) {
  // A file that asked for TLS, broken by a hand edit: only the user may replace it.
  const std::string broken = "EncryptionSslEnable = 1\n";
  // The stream is a temporary, closed at the end of this statement, so the broken text is on disk
  // before Open reads the file.
  std::ofstream(preferences.FilePath(), std::ios::trunc) << broken;
  Open();
  // On a readable file set-up writes a missing password and a missing delay. Here it must write
  // neither, and the comparison of the whole text would show any change.
  EXPECT_EQ(broken, preferences.FileRead());
  EXPECT_EQ("", Field("txtPassword")->text()) << "no password viewers could not use";
  EXPECT_EQ("0", Field("txtDisconnectDelayVideoWall")->text());
  // The folder is searched as well, since a copy of the broken file under another name would leave
  // the file's own text unchanged and pass the check above.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(preferences.FilePath()).parent_path()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".corrupt-")) << "nothing was set aside";

  // The user's first change starts a new file, which gets a password at once:
  // encryption is never on with the key open to all.
  Click(Find<QCheckBox>("chkEncryption"));
  // The value can be read back, so the click has replaced the broken text with a file that parses.
  EXPECT_EQ("1", Stored("EncryptionSslEnable"));
  const QString password = Field("txtPassword")->text();
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(password).hasMatch()) << password.toStdString();
  EXPECT_EQ(Stored("EncryptionPassword"), password.toStdString());
}

// Switching a box off writes "0" and does not remove its key, so an explicit "off" differs in the
// file from a setting that was not touched.
TEST_F(PanelTest, CheckboxesWriteTheirKeys) {
  Open();
  const struct {
    const char* checkbox;
    const char* key;
  } rows[] = {{"chkRetinaResolution", "RetinaResolutionEnabled"}, {"chkEncryption", "EncryptionSslEnable"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.checkbox);
    auto* checkbox = Find<QCheckBox>(row.checkbox);
    Click(checkbox);
    EXPECT_EQ("1", Stored(row.key));
    Click(checkbox);
    EXPECT_EQ("0", Stored(row.key));
  }
  auto* diagnostics = Find<QCheckBox>("chkDiagnosticCollection");
  Click(diagnostics);
  // One value for each entry of kTraceKeys, in the same order. Switching diagnostics on sets a
  // separate level per key, and switching them off sets every one of these keys to "0".
  const char* const on[] = {"1", "1", "11", "87", "15", "15", "15", "21", "9", "5", "1"};
  for (size_t i = 0; i < std::size(kTraceKeys); ++i) EXPECT_EQ(on[i], Stored(kTraceKeys[i])) << kTraceKeys[i];
  Click(diagnostics);
  for (const char* key : kTraceKeys) EXPECT_EQ("0", Stored(key)) << key;
  // The mixed state writes nothing.
  diagnostics->setTristate(true);
  diagnostics->setCheckState(Qt::PartiallyChecked);
  // Setting the state from code is not a click, so the handler is called directly to make it meet
  // the mixed state. The "0" left by the last click must still be there.
  controller->onCheckboxDiagnosticCollection();
  EXPECT_EQ("0", Stored("DiagnosticEnabled"));

  // Auto start is not checked through the preferences: its state is whether the file at
  // autostartPath exists. A click on creates that file and a click off removes it.
  auto* autoStart = Find<QCheckBox>("chkAutoStart");
  EXPECT_FALSE(autoStart->isChecked());
  Click(autoStart);
  EXPECT_TRUE(std::filesystem::exists(UtilLoginItemManager::autostartPath().toStdString()));
  // This deletes the old controls, the one behind autoStart included, so the box is looked up
  // afresh below.
  Open();
  EXPECT_TRUE(Find<QCheckBox>("chkAutoStart")->isChecked()) << "shown from the registration at the next launch";
  Click(Find<QCheckBox>("chkAutoStart"));
  EXPECT_FALSE(std::filesystem::exists(UtilLoginItemManager::autostartPath().toStdString()));
}

TEST_F(PanelTest, DiagnosticsCanBeSetOnlyWhileTheServerIsOff) {
  Open();
  auto* diagnostics = Find<QCheckBox>("chkDiagnosticCollection");
  EXPECT_TRUE(diagnostics->isEnabled());
  // The property alone stands for a running server; no engine has to start for the panel to react
  // to it.
  controller->setProperty("isServerRunning", true);
  EXPECT_FALSE(diagnostics->isEnabled());
  // A disabled checkbox takes no clicks, so the key must still be absent and not merely "0".
  Click(diagnostics);
  EXPECT_EQ(std::nullopt, Stored("DiagnosticEnabled"));
  controller->setProperty("isServerRunning", false);
  EXPECT_TRUE(diagnostics->isEnabled());
}

// Three passwords are compared in turn, so a button that works once and then repeats its result
// would fail. The field and the file must both hold the last one.
TEST_F(PanelTest, NewPasswordTwiceStoresTheSecondAndTypingIntoThePasswordStoresNothing) {
  Open();
  auto* password = Field("txtPassword");
  const QString first = password->text();
  QTest::mouseClick(Find<QPushButton>("btnNewPassword"), Qt::LeftButton);
  const QString second = password->text();
  QTest::mouseClick(Find<QPushButton>("btnNewPassword"), Qt::LeftButton);
  const QString third = password->text();
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(third).hasMatch());
  EXPECT_EQ(third.toStdString(), Stored("EncryptionPassword"));

  EXPECT_TRUE(password->isReadOnly());
  // Keys and Return are sent although the field is read-only, to show that neither the text nor
  // the stored password can change this way.
  QTest::keyClicks(password, "typed");
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(third, password->text());
  EXPECT_EQ(third.toStdString(), Stored("EncryptionPassword"));
}

TEST_F(PanelTest, ClearSettingsAsksFirstAndOnOkLeavesTheDefaultsAndANewPassword) {
  // Every setting differs from its default, so a reset is visible in each control.
  // ConnectorIndex-ID-1 has no control in these panels and shows that clearing goes beyond what
  // the window displays.
  const std::string body =
      "<key>RetinaResolutionEnabled</key><integer>1</integer><key>EncryptionSslEnable</key><integer>1</integer>"
      "<key>DiagnosticEnabled</key><integer>1</integer><key>ConnectionLossDelayMS</key><integer>30000</integer>"
      "<key>ConnectionCloseDelay</key><integer>2000</integer><key>EncryptionPassword</key><string>0A1B2C3D</string>"
      "<key>ConnectorIndex-ID-1</key><integer>3</integer>";
  for (const char* answer : {"Cancel", "OK"}) {
    SCOPED_TRACE(answer);
    preferences.FileWrite(body);
    Open();
    // Taken after Open, so anything set-up itself writes is already part of the text that Cancel
    // has to preserve.
    const std::string before = preferences.FileRead();
    // The answerer must exist before the click, because the click returns only once the alert has
    // been answered; without it the test would hang there.
    MessageBoxAnswerer answerer(answer);
    StdoutCapture output;
    QTest::mouseClick(Find<QPushButton>("btnCleartessaviewSettings"), Qt::LeftButton);
    EXPECT_EQ((QStringList{"Clear tessaview Settings",
                           "This action will delete all tessaview settings. Do you wish to continue?", "OK", "Cancel"}),
              answerer.Seen());
    EXPECT_EQ(QMessageBox::Warning, answerer.Icon());
    if (std::string(answer) == "Cancel") {
      EXPECT_EQ(before, preferences.FileRead());
      EXPECT_TRUE(Find<QCheckBox>("chkRetinaResolution")->isChecked());
      EXPECT_EQ("30", Field("txtConnectionTimeout")->text());
      EXPECT_EQ("0A1B2C3D", Field("txtPassword")->text());
      EXPECT_TRUE(output.Lines().empty());
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{"Settings cleared successfully."}, output.Lines());
    for (const char* checkbox : {"chkRetinaResolution", "chkEncryption", "chkDiagnosticCollection"})
      EXPECT_FALSE(Find<QCheckBox>(checkbox)->isChecked()) << checkbox;
    EXPECT_EQ("45", Field("txtConnectionTimeout")->text());
    EXPECT_EQ("0", Field("txtDisconnectDelayVideoWall")->text());
    const QString password = Field("txtPassword")->text();
    EXPECT_NE("0A1B2C3D", password);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(password).hasMatch());
    // Clearing writes the default timeout into the file, unlike a first launch, which shows 45 and
    // leaves the key absent.
    EXPECT_EQ("45000", Stored("ConnectionLossDelayMS"));
    EXPECT_EQ("0", Stored("ConnectionCloseDelay"));
    EXPECT_EQ(password.toStdString(), Stored("EncryptionPassword"));
    // These keys must be gone, not set to "0", so that the file is back to holding no choice for
    // them.
    for (const char* gone : {"RetinaResolutionEnabled", "EncryptionSslEnable", "DiagnosticEnabled",
                             "ConnectorIndex-ID-1"})
      EXPECT_EQ(std::nullopt, Stored(gone)) << gone;
  }
}

TEST_F(PanelTest, HoverHelpOfTheWindow) {
  Open();
  const QString logs = Tooltip(Find<QPushButton>("btnLogs"));
  // The length together with the beginning and a middle part pins the text without repeating it in
  // full; a change to the wording elsewhere in it shows up when it alters the length.
  EXPECT_EQ(188, logs.size());
  EXPECT_TRUE(logs.startsWith("Diagnostic Collection steps: \n1. Check the Diagnostic Collection Box. \n2."));
  EXPECT_TRUE(logs.contains("3. Click the \"Save All Information\" button.\n4. Send the log file"));
  EXPECT_EQ("Retina resolution has no effect on this X desktop: X has no per-monitor scaling, so a viewer's monitor "
            "always has one desktop pixel per viewer pixel. For larger text and icons on a high-density viewer, set "
            "the VIEWER resolution to half of its native resolution.",
            Tooltip(Find<QCheckBox>("chkRetinaResolution")));
  EXPECT_EQ("Enable debug reporting traces.\nCan be set only while the server is OFF.",
            Tooltip(Find<QCheckBox>("chkDiagnosticCollection")));
  EXPECT_EQ("Screen recording: the X server named by DISPLAY offers the DAMAGE extension and lets the console read "
            "its root window. There is no setting to change: it depends on how the X server was started.",
            Tooltip(Find<QLabel>("imgInfoPermissionScreenRecording")));
  EXPECT_EQ("Accessibility: the X server named by DISPLAY offers the XTEST extension, through which viewers' input "
            "is posted. There is no setting to change: it depends on how the X server was started.",
            Tooltip(Find<QLabel>("imgInfoAccessibility")));
  EXPECT_EQ("", Tooltip(Find<QCheckBox>("chkEncryption")));
}

TEST_F(PanelTest, NoHoverHelpSendsTheUserToWhatOnlyAnotherSystemHas) {
  // Both permissions are missing because the checkboxes and Start carry help only in that state;
  // with both granted their texts would escape the search.
  Open(false, false);
  int tooltips = 0;
  for (QWidget* view : controller->findChildren<QWidget*>()) {
    const QString text = Tooltip(view);
    if (text.isEmpty()) continue;
    ++tooltips;
    for (const char* foreign : {"System Setting", "Privacy & Security", ".app", "'Displays'", "Finder"})
      EXPECT_FALSE(text.contains(foreign)) << view->objectName().toStdString() << ": " << text.toStdString();
  }
  // The count keeps the loop from passing on nothing: one for Start, four for the two permissions
  // and their icons, and three for the other controls.
  EXPECT_EQ(8, tooltips) << "Start, both permissions with their icons, Retina, diagnostics and Save All Information";
}

// One permission checkbox as the panel styles it.
struct Row {
  // The two flags move in opposite directions: a missing permission is enabled and unchecked, so
  // that it can be clicked to request it, and a granted one is disabled and checked.
  bool enabled, checked;
  QColor tint;
  bool semibold;
  QString tooltip;
};

class PermissionPanelTest : public PanelTest {
 protected:
  Row Style(const char* name) {
    auto* checkbox = Find<QCheckBox>(name);
    // The tint is read from the disabled colour group even when the box is enabled. The panel has
    // to set that group too, since a granted box is disabled and is drawn from it.
    return {checkbox->isEnabled(), checkbox->isChecked(),
            checkbox->palette().color(QPalette::Disabled, QPalette::WindowText),
            checkbox->font().weight() == QFont::DemiBold, Tooltip(checkbox)};
  }
  void ExpectGranted(const char* name) {
    SCOPED_TRACE(name);
    const Row row = Style(name);
    EXPECT_FALSE(row.enabled);
    EXPECT_TRUE(row.checked);
    EXPECT_EQ(kGranted, row.tint);
    EXPECT_EQ("", row.tooltip);
  }
  // The expected help is a parameter because a box that turns red during the poll has none, unlike
  // one that is red at launch.
  void ExpectMissing(const char* name, const QString& tooltip) {
    SCOPED_TRACE(name);
    const Row row = Style(name);
    EXPECT_TRUE(row.enabled);
    EXPECT_FALSE(row.checked);
    EXPECT_EQ(kRed, row.tint);
    EXPECT_TRUE(row.semibold);
    EXPECT_EQ(tooltip, row.tooltip);
  }
  // The poll is a named timer below the controller, so null means that it has ended or did not
  // begin, not that it is paused.
  QTimer* Poll() { return controller->findChild<QTimer*>("taskPermissionPolling"); }
  // Waits for the poll's next round; false when none came.
  bool NextRound() {
    // A round may delete the timer; the QPointer then turns null, which the check before
    // disconnecting relies on.
    QPointer<QTimer> poll = Poll();
    if (!poll) return false;
    bool ran = false;
    // Slots run in the order in which they were connected, so a handler connected at set-up has
    // finished its round when this one sets the flag.
    const auto connection = QObject::connect(poll, &QTimer::timeout, [&ran] { ran = true; });
    const bool came = QTest::qWaitFor([&] { return ran; }, kWaitMs);
    // The lambda refers to a local variable, so the connection must not outlive this call. If the
    // timer is already gone, its connections went with it.
    if (poll) QObject::disconnect(connection);
    // A timer given to deleteLater exists until its deferred deletion is handled. Doing that here
    // lets a test expect a null Poll right after the round that ended it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return came;
  }
  QPushButton* Start() { return Find<QPushButton>("buttonStart"); }

  const QString screenRecordingHelp =
      "This X server does not offer the DAMAGE extension or does not let the console read its root window. Run the "
      "console on an X server that does: Xorg, Xvfb and Xvnc offer DAMAGE by default, and '+extension DAMAGE' on "
    "their command line turns it on.";
  const QString accessibilityHelp =
      "This X server does not offer the XTEST extension, through which viewers' keyboard, mouse, touch and pen input "
      "is posted. Run the console on an X server that does: Xorg, Xvfb and Xvnc offer XTEST by default, and "
      "'+extension XTEST' on their command line turns it on.";
};

TEST_F(PermissionPanelTest, BothGrantedAtLaunchStartIsEnabledAndNothingPolls) {
  Open(true, true);
  ExpectGranted("chkPermissionScreenRecorder");
  ExpectGranted("chkPermissionAccessibility");
  EXPECT_TRUE(Start()->isEnabled());
  EXPECT_EQ("", Tooltip(Start()));
  // With nothing missing at launch there is no timer at all, so a permission withdrawn later goes
  // unnoticed.
  EXPECT_EQ(nullptr, Poll());
}

TEST_F(PermissionPanelTest, MissingAtLaunchThenGrantedRestylesAndEnablesStartInOneRound) {
  Open(false, true);
  ExpectMissing("chkPermissionScreenRecorder", screenRecordingHelp);
  ExpectGranted("chkPermissionAccessibility");
  EXPECT_FALSE(Start()->isEnabled());
  EXPECT_EQ(kMissingPermission, Tooltip(Start()));
  QCoreApplication::processEvents();  // the first viewer list
  EXPECT_FALSE(ArtifactSave(window->grab(), "console-permission-missing.png").isEmpty());
  // The red checkbox's help, as the pointer entering it shows it.
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  // The enter event is sent straight to the checkbox, since no real pointer moves on the offscreen
  // platform, and the tooltip creates its popover in response.
  QCoreApplication::sendEvent(Find<QCheckBox>("chkPermissionScreenRecorder"), &enter);
  QWidget* help = InstantTooltipManager::attached(Find<QCheckBox>("chkPermissionScreenRecorder"))->popover();
  ASSERT_NE(nullptr, help);
  EXPECT_FALSE(ArtifactSave(help->grab(), "console-permission-missing-help.png").isEmpty());
  ASSERT_NE(nullptr, Poll());
  EXPECT_EQ(2000, Poll()->interval());
  EXPECT_TRUE(Poll()->isActive());

  // A round that finds nothing new changes nothing.
  ASSERT_TRUE(NextRound());
  ExpectMissing("chkPermissionScreenRecorder", screenRecordingHelp);

  // Changing the fake notifies nobody; the panel learns of it in the next round, which must
  // restyle the box, enable Start, clear its help and end the poll together.
  permissions.setScreenRecording(true);
  ASSERT_TRUE(NextRound());
  ExpectGranted("chkPermissionScreenRecorder");
  EXPECT_TRUE(Start()->isEnabled());
  EXPECT_EQ("", Tooltip(Start()));
  EXPECT_EQ(nullptr, Poll()) << "the poll ended for good";

  // Withdrawn afterwards: nothing polls, Start stays enabled.
  permissions.setScreenRecording(false);
  // The checker counts its calls, so an unchanged count proves that nobody asked again, which an
  // unchanged panel alone would not.
  const int checks = permissions.checkCount();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Start()->isEnabled());
  EXPECT_EQ(checks, permissions.checkCount());
}

TEST_F(PermissionPanelTest, APermissionWithdrawnWhileThePollRunsTurnsRedAgainAndStartWaitsForBoth) {
  Open(false, false);
  ExpectMissing("chkPermissionScreenRecorder", screenRecordingHelp);
  ExpectMissing("chkPermissionAccessibility", accessibilityHelp);
  permissions.setAccessibility(true);
  ASSERT_TRUE(NextRound());
  ExpectGranted("chkPermissionAccessibility");
  EXPECT_FALSE(Start()->isEnabled());

  // Screen recording is still missing, so the poll is still running and can notice the withdrawal.
  permissions.setAccessibility(false);
  ASSERT_TRUE(NextRound());
  // Red again, without its help: the poll attaches no tooltips.
  ExpectMissing("chkPermissionAccessibility", "");
  EXPECT_FALSE(Start()->isEnabled());
  EXPECT_EQ(kMissingPermission, Tooltip(Start()));

  permissions.setAccessibility(true);
  permissions.setScreenRecording(true);
  // One round sees both grants. Start becomes enabled and the poll ends only now that neither
  // permission is missing.
  ASSERT_TRUE(NextRound());
  ExpectGranted("chkPermissionScreenRecorder");
  ExpectGranted("chkPermissionAccessibility");
  EXPECT_TRUE(Start()->isEnabled());
  EXPECT_EQ(nullptr, Poll());
}

TEST_F(PermissionPanelTest, RequestsPrintTheirLineAndCheckAgainAtOnce) {
  Open(false, false);
  // Capturing begins after Open, so lines printed during set-up do not count among the request's
  // output.
  StdoutCapture output;
  Click(Find<QCheckBox>("chkPermissionAccessibility"));
  EXPECT_EQ(std::vector<std::string>{"ViewController::onCheckboxPermissionAccessibilityAllow "
                                     "UtilPermission.requestAccessibilityAccess failed!"},
            output.Lines());
  // Clicking toggles the checkbox; the panel restyles only on a change.
  EXPECT_TRUE(Find<QCheckBox>("chkPermissionAccessibility")->isChecked());

  // The box is still checked from the refused click, so the next click unchecks it. That it ends
  // up checked shows that the panel sets the state itself once the permission is found granted.
  permissions.setAccessibility(true);
  Click(Find<QCheckBox>("chkPermissionAccessibility"));
  ExpectGranted("chkPermissionAccessibility");
  EXPECT_EQ(1u, output.Lines().size()) << "granted: no failure line";
  EXPECT_FALSE(Start()->isEnabled());

  permissions.setScreenRecording(true);
  Click(Find<QCheckBox>("chkPermissionScreenRecorder"));
  // No round is awaited before this check: the click itself makes the panel look at the
  // permissions again.
  ExpectGranted("chkPermissionScreenRecorder");
  EXPECT_TRUE(Start()->isEnabled());
  // The timer's deferred deletion is handled here by hand, because NextRound, which otherwise does
  // it, is not used in this test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(nullptr, Poll());
}

TEST_F(PermissionPanelTest, TerminationCancelsThePoll) {
  // One permission is left missing so that there is a poll to cancel.
  Open(false, true);
  QPointer<QTimer> poll = Poll();
  ASSERT_TRUE(poll);
  controller->prepareForAppTermination();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(poll);
  permissions.setScreenRecording(true);
  // The grant comes after the poll has ended. The count must stand still and Start must stay
  // disabled, as no part of the controller may act on it during termination.
  const int checks = permissions.checkCount();
  QCoreApplication::processEvents();
  EXPECT_EQ(checks, permissions.checkCount());
  EXPECT_FALSE(Start()->isEnabled());
}

}  // namespace
