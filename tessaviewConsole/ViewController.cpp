/*
 * Runs the console's main page: it builds the widgets, fills them from the stored settings and
 * turns clicks, engine callbacks and desktop events into engine calls. Construction goes through
 * layoutBuild, then viewDidLoad and setupUI, in that order, because the later steps use the
 * widgets of the first. m_IsServerRunning drives the status display and the lock on the
 * diagnostics box, while a timer watches missing permissions until Start can be enabled. Settings
 * are written when the user acts and read back from SCSettings for display. Log export is the one
 * job moved to a worker thread.
 */
#include "ViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <optional>

#include "AppNotificationCenter.h"
#include "ConsoleLine.h"
#include "ItsviewLibServerEvents.h"
#include "MainQueue.h"
#include "PermissionChecker.h"
#include "SCClientCallbacks.h"
#include "SCClientManager.h"
#include "SCSettings.h"
#include "StatusDotView.h"
#include "UserNotifications.h"
#include "UtiLogger.h"
#include "UtilCustomTooltip.h"
#include "UtilLoginItemManager.h"
#include "UtilPermission.h"
#include "WorkspaceNotifications.h"

namespace {

const QColor kSystemGreen(52, 199, 89);
const QColor kSystemGray(142, 142, 147);
const QColor kSystemRed(255, 59, 48);
const QColor kUnderPageBackground(150, 150, 150);

// Stored for a negative timeout: -1 as an unsigned 32-bit number.
constexpr uint64_t kTimeoutNone = 4294967295u;
// Only displayed when no connection timeout is stored; showing it does not write it.
constexpr int64_t kConnectionTimeoutDefaultSeconds = 45;

const char* const kStartMissingPermissionTooltip =
    "Missing permission(s). Please grant the required access to continue.";
const char* const kLogsTooltip =
    "Diagnostic Collection steps: \n1. Check the Diagnostic Collection Box. \n2. Reproduce the issue. \n3. Click the "
    "\"Save All Information\" button.\n4. Send the log file to tessaview Support forum.";
const char* const kDiagnosticsTooltip = "Enable debug reporting traces.\nCan be set only while the server is OFF.";
const char* const kRetinaTooltip =
    "Retina resolution has no effect on this X desktop: X has no per-monitor scaling, so a viewer's monitor always "
    "has one desktop pixel per viewer pixel. For larger text and icons on a high-density viewer, set the VIEWER "
    "resolution to half of its native resolution.";
// The checks ask the X server named by DISPLAY: what it offers is fixed when it starts.
const char* const kScreenRecordingTooltip =
    "This X server does not offer the DAMAGE extension or does not let the console read its root window. Run the "
    "console on an X server that does: Xorg, Xvfb and Xvnc offer DAMAGE by default, and '+extension DAMAGE' on "
    "their command line turns it on.";
const char* const kScreenRecordingInfoTooltip =
    "Screen recording: the X server named by DISPLAY offers the DAMAGE extension and lets the console read its root "
    "window. There is no setting to change: it depends on how the X server was started.";
const char* const kAccessibilityTooltip =
    "This X server does not offer the XTEST extension, through which viewers' keyboard, mouse, touch and pen input "
    "is posted. Run the console on an X server that does: Xorg, Xvfb and Xvnc offer XTEST by default, and "
    "'+extension XTEST' on their command line turns it on.";
const char* const kAccessibilityInfoTooltip =
    "Accessibility: the X server named by DISPLAY offers the XTEST extension, through which viewers' input is "
    "posted. There is no setting to change: it depends on how the X server was started.";

constexpr int kPermissionPollMs = 2000;

// Returning the widget with its own type lets one expression create it, name it and assign it to a
// member.
template <typename Widget>
Widget* Outlet(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// notifyUser only queues work for the main queue, so the engine handlers below can call this from
// whatever thread they run on.
void NoticePost(const UserNotice& notice) { notifyUser(notice.title, notice.body, notice.toast); }

// The engine takes plain function pointers, which cannot carry a view, so the notice comes from a
// static function of ViewController.
extern "C" void DisplayRotationHandler() {
  ConsoleLinePrint("UI OnEvtClientDisplayRotationCallback");
  NoticePost(ViewController::displayRotationNotice());
}

extern "C" void GuiBubbleHandler(int32_t code) {
  ConsoleLinePrint("UI OnEvtClientGuiBubbleCallback: " + QString::number(code));
  NoticePost(ViewController::guiBubbleNotice(code));
}

// A timeout field's entry as stored: milliseconds, kTimeoutNone for a
// negative entry; none when the text is no signed 64-bit decimal number or
// its milliseconds do not fit in 64 bits.
std::optional<uint64_t> TimeoutEntryParse(const QString& text) {
  // This turns away empty text, a lone sign, inner blanks and a minus in the middle, such as 5-3,
  // before the number is converted.
  static const QRegularExpression kNumber("^[+-]?[0-9]+$");
  if (!kNumber.match(text).hasMatch()) return std::nullopt;
  const QByteArray digits = text.toLatin1();
  // std::from_chars accepts a leading minus but not a plus, so a plus is stepped over here.
  const char* first = digits.constData() + (digits.startsWith('+') ? 1 : 0);
  int64_t seconds = 0;
  const auto [end, error] = std::from_chars(first, digits.constData() + digits.size(), seconds);
  // Digits alone do not guarantee a fit: 9223372036854775808 passes the pattern but is out of
  // range for a signed 64-bit number.
  if (error != std::errc() || end != digits.constData() + digits.size()) return std::nullopt;
  // The entry 45 becomes 45000 and 0 stays 0, while -1 and -5 both become kTimeoutNone.
  if (seconds < 0) return kTimeoutNone;
  uint64_t milliseconds = 0;
  // The largest entry whose milliseconds still fit is 18446744073709551 seconds; a larger one is
  // refused rather than wrapped to a short timeout.
  if (__builtin_mul_overflow(static_cast<uint64_t>(seconds), uint64_t{1000}, &milliseconds)) return std::nullopt;
  return milliseconds;
}

// Tints a control's text in every state.
void TintSet(QWidget* control, const QColor& tint) {
  QPalette palette = control->palette();
  // The disabled group matters because a granted permission's checkbox is disabled and must still
  // show its tint. Both text roles are set, as styles differ in which one they use for a control.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, tint);
    palette.setColor(group, QPalette::ButtonText, tint);
  }
  control->setPalette(palette);
}

QLabel* InfoIcon(QWidget* parent, const char* name) {
  auto* icon = Outlet(new QLabel(parent), name);
  icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
  return icon;
}

}  // namespace

// The engine callbacks and the default log export are set first. layoutBuild must come before
// viewDidLoad, which ends by filling the widgets.
ViewController::ViewController(QWidget* parent)
    : QWidget(parent),
      OnEvtClientDisplayRotationCallback(DisplayRotationHandler),
      OnEvtClientGuiBubbleCallback(GuiBubbleHandler),
      m_SessionLogExport([] { UtiLogger::exportSessionLogs(); }) {
  layoutBuild();
  viewDidLoad();
}

ViewController::~ViewController() {
  // The subscription's handler writes to this view's widgets, so it is cut before they are
  // destroyed.
  disconnect(cancellables);
  ConsoleLinePrint("ViewController deallocated");
}

// Creates, names and places the widgets only. Their values, most signals and tooltips come later,
// in setupUI and the methods it calls.
void ViewController::layoutBuild() {
  auto* server = new QGroupBox(tr("Server"), this);
  lblServerName = Outlet(new QLabel(server), "lblServerName");
  lblServerName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusServer = Outlet(new StatusDotView(server), "statusServer");
  lblStatusServer = Outlet(new QLabel(server), "lblStatusServer");
  buttonStart = Outlet(new QPushButton(tr("Start"), server), "buttonStart");
  buttonStop = Outlet(new QPushButton(tr("Stop"), server), "buttonStop");
  auto* serverGrid = new QGridLayout(server);
  serverGrid->addWidget(new QLabel(tr("Host name:"), server), 0, 0);
  serverGrid->addWidget(lblServerName, 0, 1, 1, 3);
  auto* status = new QHBoxLayout;
  status->addWidget(statusServer);
  status->addWidget(lblStatusServer, 1);
  serverGrid->addWidget(new QLabel(tr("Status:"), server), 1, 0);
  serverGrid->addLayout(status, 1, 1);
  serverGrid->addWidget(buttonStart, 1, 2);
  serverGrid->addWidget(buttonStop, 1, 3);
  // The status column takes the spare width, which keeps Start and Stop at the right edge when the
  // window grows.
  serverGrid->setColumnStretch(1, 1);

  auto* connections = new QGroupBox(tr("Viewers"), this);
  lblConnections = Outlet(new QLabel(connections), "lblConnections");
  listConnections = Outlet(new QTextEdit(connections), "listConnections");
  listConnections->setReadOnly(true);
  listConnections->setFixedHeight(96);
  auto* connectionsBox = new QVBoxLayout(connections);
  connectionsBox->addWidget(lblConnections);
  connectionsBox->addWidget(listConnections);

  auto* permissions = new QGroupBox(tr("Permissions"), this);
  chkPermissionScreenRecorder =
      Outlet(new QCheckBox(tr("Screen recording"), permissions), "chkPermissionScreenRecorder");
  chkPermissionAccessibility = Outlet(new QCheckBox(tr("Accessibility"), permissions), "chkPermissionAccessibility");
  imgInfoPermissionScreenRecording = InfoIcon(permissions, "imgInfoPermissionScreenRecording");
  imgInfoAccessibility = InfoIcon(permissions, "imgInfoAccessibility");
  auto* permissionGrid = new QGridLayout(permissions);
  permissionGrid->addWidget(chkPermissionScreenRecorder, 0, 0);
  permissionGrid->addWidget(imgInfoPermissionScreenRecording, 0, 1);
  permissionGrid->addWidget(chkPermissionAccessibility, 1, 0);
  permissionGrid->addWidget(imgInfoAccessibility, 1, 1);
  permissionGrid->setColumnStretch(2, 1);

  auto* settings = new QGroupBox(tr("Settings"), this);
  txtConnectionTimeout = Outlet(new QLineEdit(settings), "txtConnectionTimeout");
  txtDisconnectDelayVideoWall = Outlet(new QLineEdit(settings), "txtDisconnectDelayVideoWall");
  for (QLineEdit* field : {txtConnectionTimeout, txtDisconnectDelayVideoWall}) {
    field->setMaximumWidth(120);
    field->setAlignment(Qt::AlignRight);
  }
  chkRetinaResolution = Outlet(new QCheckBox(tr("Retina resolution"), settings), "chkRetinaResolution");
  chkEncryption = Outlet(new QCheckBox(tr("Password Protection and Encryption"), settings), "chkEncryption");
  txtPassword = Outlet(new QLineEdit(settings), "txtPassword");
  // The field only displays the stored password; a new one comes from the button beside it or from
  // passwordShow.
  txtPassword->setReadOnly(true);
  txtPassword->setMaximumWidth(120);
  btnNewPassword = Outlet(new QPushButton(tr("New Password"), settings), "btnNewPassword");
  chkAutoStart = Outlet(new QCheckBox(tr("Launch at login"), settings), "chkAutoStart");
  btnCleartessaviewSettings = Outlet(new QPushButton(tr("Clear Settings"), settings), "btnCleartessaviewSettings");
  auto* password = new QHBoxLayout;
  password->addWidget(txtPassword);
  password->addWidget(btnNewPassword);
  password->addStretch(1);
  auto* settingsForm = new QFormLayout(settings);
  settingsForm->addRow(tr("Connection timeout (seconds):"), txtConnectionTimeout);
  settingsForm->addRow(tr("Disconnect delay (seconds):"), txtDisconnectDelayVideoWall);
  settingsForm->addRow(chkRetinaResolution);
  settingsForm->addRow(chkEncryption);
  settingsForm->addRow(tr("Password:"), password);
  settingsForm->addRow(chkAutoStart);
  auto* clear = new QHBoxLayout;
  clear->addStretch(1);
  clear->addWidget(btnCleartessaviewSettings);
  settingsForm->addRow(clear);

  auto* diagnostics = new QGroupBox(tr("Diagnostics"), this);
  chkDiagnosticCollection = Outlet(new QCheckBox(tr("Diagnostic Collection"), diagnostics), "chkDiagnosticCollection");
  btnLogs = Outlet(new QPushButton(tr("Save All Information"), diagnostics), "btnLogs");
  progressLogs = Outlet(new QProgressBar(diagnostics), "progressLogs");
  progressLogs->setRange(0, 0);  // busy
  progressLogs->setTextVisible(false);
  progressLogs->setMaximumWidth(80);
  auto* diagnosticsRow = new QHBoxLayout(diagnostics);
  diagnosticsRow->addWidget(chkDiagnosticCollection);
  diagnosticsRow->addStretch(1);
  diagnosticsRow->addWidget(progressLogs);
  diagnosticsRow->addWidget(btnLogs);

  auto* page = new QVBoxLayout(this);
  for (QGroupBox* group : {server, connections, permissions, settings, diagnostics}) page->addWidget(group);
  page->addStretch(1);
}

// Connects the outside sources of events, then fills the page. The workspace watcher is a child of
// this view and so lives as long as the handlers it calls.
void ViewController::viewDidLoad() {
  connect(&AppNotificationCenter::defaultCenter(), &AppNotificationCenter::AppWillTerminate, this,
          &ViewController::prepareForAppTermination);
  auto* workspace = new WorkspaceNotifications(this);
  connect(workspace, &WorkspaceNotifications::screenParametersChanged, this,
          &ViewController::onDisplayChangedWithNotification);
  connect(workspace, &WorkspaceNotifications::willSleep, this, &ViewController::onPowerSystemSuspendWithNotification);
  connect(workspace, &WorkspaceNotifications::didWake, this, &ViewController::onPowerSystemResumedWithNotification);
  connect(workspace, &WorkspaceNotifications::screensDidSleep, this,
          &ViewController::onPowerDisplaySuspendedWithNotification);
  connect(workspace, &WorkspaceNotifications::screensDidWake, this,
          &ViewController::onPowerDisplayResumedWithNotification);
  cancellables =
      SCClientManager::shared().subscribe(this, [this](const SCClientList& clients) { updateConnectionList(clients); });
  setupUI();
}

// Setup and polling both ask here, so they judge the permissions by the same two checks. The
// answers are fresh on each call and are not stored by this method.
void ViewController::permissionsQuery(bool& screenRecording, bool& accessibility) const {
  IPermissionChecker& checker = permissionChecker();
  screenRecording = checker.screenRecordingGranted();
  accessibility = checker.accessibilityGranted();
}

// The checkboxes are connected through clicked, which setChecked does not emit. Loading a stored
// value into a box therefore does not write it back.
void ViewController::setupUI() {
  lblServerName->setText(QSysInfo::machineHostName());
  bool screenRecording = false;
  bool accessibility = false;
  permissionsQuery(screenRecording, accessibility);
  updatePermissionUI(screenRecording, accessibility);

  chkAutoStart->setChecked(UtilLoginItemManager::shared().isLaunchAtLoginEnabled());
  connect(chkAutoStart, &QCheckBox::clicked, this, &ViewController::CheckLoginItemToggle);
  for (QLineEdit* field : {txtConnectionTimeout, txtDisconnectDelayVideoWall}) {
    // Editable on a click, but never the window's first focus.
    field->setFocusPolicy(Qt::ClickFocus);
    // textEdited comes from the user's typing and not from setText, so the handler can correct the
    // text without calling itself.
    connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
  }
  timeoutFieldsShow();
  connect(btnCleartessaviewSettings, &QPushButton::clicked, this, &ViewController::onButtonCleartessaviewSettings);

  updateServerStatus();
  connect(buttonStart, &QPushButton::clicked, this, &ViewController::onButtonStart);
  connect(buttonStop, &QPushButton::clicked, this, &ViewController::onButtonStop);
  // Start needs both permissions. If one is missing, the button stays off with a tooltip that says
  // why, and permissionPollStep turns it on later.
  buttonStart->setEnabled(screenRecording && accessibility);
  if (buttonStart->isEnabled())
    buttonStart->setFocus();  // the window's first action
  else
    InstantTooltipManager::attach(buttonStart, kStartMissingPermissionTooltip);

  const SCSettings& settings = SCSettings::shared();
  chkDiagnosticCollection->setChecked(settings.getInt("DiagnosticEnabled", 0) != 0);
  connect(chkDiagnosticCollection, &QCheckBox::clicked, this, &ViewController::onCheckboxDiagnosticCollection);
  InstantTooltipManager::attach(chkDiagnosticCollection, kDiagnosticsTooltip);
  // Tracing is set only while the server is off, as its tooltip says.
  chkDiagnosticCollection->setEnabled(!m_IsServerRunning);
  connect(btnLogs, &QPushButton::clicked, this, &ViewController::buttonLogs);
  InstantTooltipManager::attach(btnLogs, kLogsTooltip);
  // The busy bar is visible only while buttonLogs has an export running.
  progressLogs->hide();

  chkRetinaResolution->setChecked(settings.getInt("RetinaResolutionEnabled", 0) != 0);
  connect(chkRetinaResolution, &QCheckBox::clicked, this, &ViewController::onCheckboxRetinaResolution);
  InstantTooltipManager::attach(chkRetinaResolution, kRetinaTooltip);
  chkEncryption->setChecked(settings.getInt("EncryptionSslEnable", 0) != 0);
  connect(chkEncryption, &QCheckBox::clicked, this, &ViewController::onCheckboxEncryption);
  passwordShow();
  connect(btnNewPassword, &QPushButton::clicked, this, &ViewController::onButtonNewPassword);
}

// Shows both timeouts in whole seconds from their stored milliseconds, so 45000 shows as 45 and
// 1500 as 1. It also puts back the stored values after an entry that could not be used.
void ViewController::timeoutFieldsShow() {
  const SCSettings& settings = SCSettings::shared();
  // Stored numbers are read back as signed 64-bit values, so the marker for no timeout is compared
  // in that type and stays positive 4294967295.
  const auto none = static_cast<int64_t>(kTimeoutNone);
  int64_t connectionTimeout = kConnectionTimeoutDefaultSeconds;
  // Both 4294967295 and a literal -1 mean no timeout and show as -1.
  if (const std::optional<int64_t> stored = settings.getOptionalInt("ConnectionLossDelayMS"))
    connectionTimeout = (*stored == none || *stored == -1) ? -1 : *stored / 1000;
  txtConnectionTimeout->setText(QString::number(connectionTimeout));

  // Unlike the connection timeout, a missing disconnect delay is stored as 0 as well as shown.
  std::optional<int64_t> stored = settings.getOptionalInt("ConnectionCloseDelay");
  if (!stored) {
    // An unreadable file is the user's to repair or clear: a default written
    // now would replace it (and a TLS requirement in it) unasked.
    if (settings.settingsFileReadFailure().empty()) settings.setUInt("ConnectionCloseDelay", 0);
    stored = 0;
  }
  // A negative number is shown as it is stored, the marker 4294967295 becomes -1, and other values
  // are divided: 30000 shows as 30.
  const int64_t disconnectDelay = *stored < 0 ? *stored : *stored == none ? -1 : *stored / 1000;
  txtDisconnectDelayVideoWall->setText(QString::number(disconnectDelay));
}

// Shows the stored password, first creating and storing one when there is none. Several setting
// handlers call it after their change, so the field follows the store.
void ViewController::passwordShow() {
  const SCSettings& settings = SCSettings::shared();
  std::optional<QString> password = settings.getOptionalString("EncryptionPassword");
  // A missing password while the settings file cannot be read says nothing about what the file
  // holds, so none is generated and the field is left empty.
  if (!password && settings.settingsFileReadFailure().empty()) {
    password = settings.generatePassword();
    settings.setString("EncryptionPassword", *password);
  }
  // No password is shown that viewers could not use.
  txtPassword->setText(password.value_or(QString()));
}

// The state is stored as 1 or 0; reading it back treats a number other than 0 as on.
void ViewController::onCheckboxRetinaResolution() {
  SCSettings::shared().setUInt("RetinaResolutionEnabled", chkRetinaResolution->isChecked() ? 1 : 0);
  passwordShow();
}

void ViewController::onCheckboxEncryption() {
  SCSettings::shared().setUInt("EncryptionSslEnable", chkEncryption->isChecked() ? 1 : 0);
  passwordShow();
}

void ViewController::onButtonNewPassword() {
  txtPassword->setText(SCSettings::shared().generatePassword());
  // The value stored is read back from the field, so what is saved is what the user sees.
  SCSettings::shared().setString("EncryptionPassword", txtPassword->text());
}

void ViewController::onCheckboxDiagnosticCollection() {
  // Turning diagnostics on or off goes through dedicated calls rather than a plain write of the
  // DiagnosticEnabled key. A partial state changes nothing.
  switch (chkDiagnosticCollection->checkState()) {
    case Qt::Checked: SCSettings::shared().enableDiagnostics(); break;
    case Qt::Unchecked: SCSettings::shared().disableDiagnostics(); break;
    case Qt::PartiallyChecked: break;
  }
  passwordShow();
}

// The result can be ignored because the manager itself flips the box back on failure.
void ViewController::CheckLoginItemToggle() { UtilLoginItemManager::shared().toggleLaunchAtLogin(chkAutoStart); }

// exec waits for the answer, and only a click on OK goes further; cancelling or closing the dialog
// leaves the settings alone. OK is the default button, so Enter confirms.
void ViewController::onButtonCleartessaviewSettings() {
  QMessageBox alert(QMessageBox::Warning, "Clear tessaview Settings", "Clear tessaview Settings", QMessageBox::NoButton,
                    this);
  alert.setObjectName("clearSettingsAlert");
  alert.setInformativeText("This action will delete all tessaview settings. Do you wish to continue?");
  QPushButton* ok = alert.addButton("OK", QMessageBox::AcceptRole);
  alert.addButton("Cancel", QMessageBox::RejectRole);
  alert.setDefaultButton(ok);
  alert.exec();
  if (alert.clickedButton() != ok) return;

  const SCSettings& settings = SCSettings::shared();
  settings.clearSettings();
  // The widgets are read again from the settings, not set to assumed defaults. With a readable
  // store, timeoutFieldsShow and passwordShow also write a zero delay and a new password when
  // these are missing. The launch at login box is left out, since its state is the autostart entry
  // and not a setting.
  chkRetinaResolution->setChecked(settings.getInt("RetinaResolutionEnabled", 0) != 0);
  timeoutFieldsShow();
  chkDiagnosticCollection->setChecked(settings.getInt("DiagnosticEnabled", 0) != 0);
  chkEncryption->setChecked(settings.getInt("EncryptionSslEnable", 0) != 0);
  passwordShow();
}

// Drops characters other than digits and minus signs as they are typed. The cursor moves back by
// one for each character removed before it: 4a5 with the cursor at 2 becomes 45 with the cursor at
// 1. The form of the number is checked only when editing ends.
void ViewController::controlTextDidChange(QLineEdit* field) {
  const QString text = field->text();
  QString kept;
  int cursor = field->cursorPosition();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if ((text[i] >= '0' && text[i] <= '9') || text[i] == '-')
      kept += text[i];
    else if (i < field->cursorPosition())
      --cursor;
  }
  // Unchanged text is not set again, because setText would clear the undo history and move the
  // cursor.
  if (kept == text) return;
  field->setText(kept);
  field->setCursorPosition(cursor);
  // setText clears the modified flag, and without it controlTextDidEndEditing would ignore this
  // edit.
  field->setModified(true);  // still the user's edit
}

void ViewController::controlTextDidEndEditing(QLineEdit* field) {
  // Only an edit ends editing: leaving an untouched field stores nothing.
  if (!field->isModified()) return;
  // Pressing Return and then leaving the field can both report the end of editing. With the flag
  // cleared first, the second report stores nothing.
  field->setModified(false);
  const char* key = field == txtConnectionTimeout ? "ConnectionLossDelayMS" : "ConnectionCloseDelay";
  // Text such as 5-3 passes the typing filter but is no number, so both fields go back to their
  // stored values. An accepted -5 is stored as the marker for no timeout, and stays as typed until
  // the fields are next filled.
  if (const std::optional<uint64_t> value = TimeoutEntryParse(field->text()))
    SCSettings::shared().setUInt(key, *value);
  else
    timeoutFieldsShow();
  passwordShow();
}

// A granted permission is checked, grey and locked, since there is nothing left to ask for. A
// missing one is unchecked, red, bold and clickable, so that a click can start another check.
void ViewController::applyPermissionState(QCheckBox* checkbox, bool granted) {
  checkbox->setEnabled(!granted);
  checkbox->setChecked(granted);
  TintSet(checkbox, granted ? kUnderPageBackground : kSystemRed);
  if (!granted) {
    QFont font = QApplication::font();
    font.setWeight(QFont::DemiBold);
    checkbox->setFont(font);
  } else {
    // The tooltip explains only how to get a missing permission, so it goes once the permission is
    // there.
    InstantTooltipManager::detach(checkbox);
  }
}

// Meant to run once, from setupUI: a second call would connect the click handlers again and, with
// a permission still missing, start a second timer.
void ViewController::updatePermissionUI(bool screenRecording, bool accessibility) {
  connect(chkPermissionScreenRecorder, &QCheckBox::clicked, this,
          &ViewController::onCheckboxPermissionScreenRecordingAllow);
  applyPermissionState(chkPermissionScreenRecorder, screenRecording);
  // Attached after applyPermissionState and only when the permission is missing. The info icons
  // keep their own tooltips in both cases.
  if (!screenRecording) InstantTooltipManager::attach(chkPermissionScreenRecorder, kScreenRecordingTooltip);
  InstantTooltipManager::attach(imgInfoPermissionScreenRecording, kScreenRecordingInfoTooltip);

  connect(chkPermissionAccessibility, &QCheckBox::clicked, this,
          &ViewController::onCheckboxPermissionAccessibilityAllow);
  applyPermissionState(chkPermissionAccessibility, accessibility);
  if (!accessibility) InstantTooltipManager::attach(chkPermissionAccessibility, kAccessibilityTooltip);
  InstantTooltipManager::attach(imgInfoAccessibility, kAccessibilityInfoTooltip);

  startPermissionPolling();
}

void ViewController::startPermissionPolling() {
  // These members hold the last answers seen, and permissionPollStep compares new answers with
  // them to find a change.
  permissionsQuery(m_ScreenRecordingGranted, m_AccessibilityGranted);
  // With both permissions there is nothing to wait for, so no timer is made.
  if (m_ScreenRecordingGranted && m_AccessibilityGranted) return;
  // A timer of the main thread: the waits between rounds do not hold it.
  taskPermissionPolling = new QTimer(this);
  taskPermissionPolling->setObjectName("taskPermissionPolling");
  taskPermissionPolling->setInterval(kPermissionPollMs);
  connect(taskPermissionPolling, &QTimer::timeout, this, &ViewController::permissionPollStep);
  taskPermissionPolling->start();
}

// Runs on the timer and on a click of either permission box. The boxes are restyled only when
// their answer changed. Once both permissions are there, Start is enabled and polling ends for
// good.
void ViewController::permissionPollStep() {
  // The pointer is null once polling has finished or the application is closing, and then there is
  // nothing to update.
  if (!taskPermissionPolling) return;
  bool screenRecording = false;
  bool accessibility = false;
  permissionsQuery(screenRecording, accessibility);
  if (screenRecording != m_ScreenRecordingGranted) applyPermissionState(chkPermissionScreenRecorder, screenRecording);
  if (accessibility != m_AccessibilityGranted) applyPermissionState(chkPermissionAccessibility, accessibility);
  m_ScreenRecordingGranted = screenRecording;
  m_AccessibilityGranted = accessibility;
  if (!screenRecording || !accessibility) return;
  buttonStart->setEnabled(true);
  InstantTooltipManager::detach(buttonStart);
  taskPermissionPolling->stop();
  // This method may be running inside the timer's own timeout signal, so the timer is deleted
  // later from the event loop and not while it is still emitting.
  taskPermissionPolling->deleteLater();
  taskPermissionPolling = nullptr;
}

void ViewController::onCheckboxPermissionScreenRecordingAllow() {
  // The desktop has no prompt to show: the answer is a fresh check.
  permissionPollStep();
}

void ViewController::onCheckboxPermissionAccessibilityAllow() {
  // This call prints the failure line when access is missing; its result is not needed, because
  // the next step checks again and updates the page.
  UtilPermission::requestAccessibilityAccess();
  permissionPollStep();
}

// Repeating the current state is ignored, so isServerRunningChanged is emitted only for a real
// change. The status label is not touched here: the start and stop handlers call
// updateServerStatus afterwards.
void ViewController::setIsServerRunning(bool running) {
  if (running == m_IsServerRunning) return;
  m_IsServerRunning = running;
  chkDiagnosticCollection->setEnabled(!running);
  emit isServerRunningChanged(running);
}

// buttonLogs copies the function at each click, so a replacement applies from the next export and
// does not disturb one already running.
void ViewController::setSessionLogExport(std::function<void()> exportSessionLogs) {
  m_SessionLogExport = std::move(exportSessionLogs);
}

void ViewController::onButtonStart() {
  // The callbacks are registered before the start, so events raised while the server comes up
  // already have their handlers.
  tsviewServerEventCallbacksSet(nullptr, 0, console::OnEvtClientConnectedCallback,
                                console::OnEvtClientDisconnectedCallback, OnEvtClientDisplayRotationCallback,
                                OnEvtClientGuiBubbleCallback, 0);
  // Zero means the start failed. The running flag and the status label then stay as they were.
  if (tsviewServerStart() == 0) {
    startFailureShow();
    return;
  }
  // The flag must be set before updateServerStatus, which reads it.
  setIsServerRunning(true);
  updateServerStatus();
}

void ViewController::startFailureShow() const {
  QString reason = "The server could not be started.";
  // An already running server is checked first, because it explains the refusal whatever the state
  // of the settings file. The general sentence stays when neither cause applies.
  if (m_IsServerRunning) {
    reason = "The server is already running.";
  } else if (const std::string unreadable = SCSettings::shared().settingsFileReadFailure(); !unreadable.empty()) {
    // The engine refuses a file it cannot read rather than run on defaults, and
    // never overwrites it: only the user can mend it.
    reason = "The settings file " + QString::fromStdString(SCSettings::shared().settingsFileURL().value_or("")) +
             " cannot be read (" + QString::fromStdString(unreadable) +
             "). Repair it, or clear it with Clear Settings, then press Start again.";
  }
  ConsoleLinePrint("Failed to start the server: " + reason);
  notifyUser("tessaview Start failed", reason, reason);
}

void ViewController::onButtonStop() {
  tsviewServerStop();
  // The flag goes down before the client list is emptied, so a status refresh set off by the list
  // change already shows the server as off.
  setIsServerRunning(false);
  updateServerStatus();
  SCClientManager::shared().setClients({});
  listConnections->clear();
}

// Off wins over the client list. While the server runs, an empty list shows as idle and a
// non-empty one as connected.
void ViewController::updateServerStatus() {
  statusServer->setColor(m_IsServerRunning ? kSystemGreen : kSystemGray);
  if (!m_IsServerRunning)
    lblStatusServer->setText("Server: OFF");
  else if (!SCClientManager::shared().clients().isEmpty())
    lblStatusServer->setText("Server: ON (connected)");
  else
    lblStatusServer->setText("Server: ON (idle)");
}

// Rebuilds the whole list on each change, one line per client with its description and id. An
// empty list gives an empty box and a count of 0.
void ViewController::updateConnectionList(const SCClientList& clients) {
  QString text;
  for (const SCClient& client : clients)
    text += QString::fromUtf8("\U0001F5A5") + " " + client.description + " | " + client.id + "\n";
  listConnections->setPlainText(text);
  lblConnections->setText("Connections (" + QString::number(clients.size()) + " connected)");
  // Connected or idle depends on the clients, so the status is refreshed too. It reads the
  // manager's list and not the one passed in here.
  updateServerStatus();
}

// The export may take a while, so it runs on a pool thread. The button that was clicked is
// disabled until it ends, which keeps a second click from starting another export alongside it.
void ViewController::buttonLogs() {
  progressLogs->show();
  QPointer<QWidget> control = qobject_cast<QWidget*>(sender());
  if (control) control->setEnabled(false);
  QPointer<ViewController> self(this);
  // The task holds its own copy of the export function and does not use the view, so it can finish
  // even if the window is destroyed meanwhile.
  QThreadPool::globalInstance()->start([exportSessionLogs = m_SessionLogExport, self, control] {
    if (exportSessionLogs) exportSessionLogs();
    // Widgets may be touched only on the main thread, so the clean-up is posted there. Both
    // guarded pointers are tested at that point, as the view or the button may be gone by then.
    MainQueuePost([self, control] {
      if (self) self->progressLogs->hide();
      if (control) control->setEnabled(true);
    });
  });
}

// Ends polling first, so that no check runs during shutdown, then stops the server if it is
// running. A second call finds no timer and a cleared flag, and only prints its line.
void ViewController::prepareForAppTermination() {
  ConsoleLinePrint("ViewController: Preparing for app termination");
  if (taskPermissionPolling) {
    taskPermissionPolling->stop();
    taskPermissionPolling->deleteLater();
  }
  taskPermissionPolling = nullptr;
  if (m_IsServerRunning) {
    tsviewServerStop();
    setIsServerRunning(false);
  }
}

// This handler and the power handlers below pass the event to the engine without looking at
// m_IsServerRunning.
void ViewController::onDisplayChangedWithNotification() {
  ConsoleLinePrint("Screen parameters changed.");
  tsviewServerOnDisplayChanged();
}

void ViewController::onPowerSystemSuspendWithNotification() {
  ConsoleLinePrint("System power suspending...");
  tsviewServerOnPowerSystemSuspend();
}

void ViewController::onPowerSystemResumedWithNotification() {
  ConsoleLinePrint("System power resumed...");
  tsviewServerOnPowerSystemResumed();
}

// Display sleep is reported apart from system sleep, because the screens can go dark while the
// machine keeps running.
void ViewController::onPowerDisplaySuspendedWithNotification() {
  ConsoleLinePrint("Display suspended...");
  tsviewServerOnPowerDisplaySuspended();
}

void ViewController::onPowerDisplayResumedWithNotification() {
  ConsoleLinePrint("Display resumed...");
  tsviewServerOnPowerDisplayResumed();
}

// Uses no state of a view, so the engine's callback can build the notice without having one.
UserNotice ViewController::displayRotationNotice() {
  return {"BETA: tessaview Display Autorotation", "Not yet supported", "BETA: Display autorotation not yet supported"};
}

// Codes with a known meaning get their own text; the rest fall through to a general notice that
// carries the number. An unlisted code 42, for instance, is titled "BETA: tessaview feature (42)".
UserNotice ViewController::guiBubbleNotice(int32_t code) {
  if (code == SE_GUI_BUBBLE_AUDIO_UNSUPPORTED)
    return {"BETA: tessaview Audio", "Not yet supported", "BETA: Audio not yet supported"};
  // The server refused to listen in the clear: "not yet supported" would hide why no viewer can connect.
  if (code == SE_GUI_BUBBLE_ENCRYPTION_UNAVAILABLE)
    return {"tessaview Encryption", "Encryption is required but TLS is not available: viewers cannot connect.",
            "Encryption is required but TLS is not available: viewers cannot connect."};
  // This is a setting the user can change, so the notice says which box to tick instead of calling
  // the feature unsupported. The toast repeats the body with a prefix, as it has no title.
  if (code == SE_GUI_BUBBLE_KEYBOARD_NEEDS_ENCRYPTION) {
    const QString body =
        "Encryption needs to be enabled for keyboard over network. Enable \"Password Protection and Encryption\" in "
        "tessaview Driver Console.";
    return {"BETA: tessaview Keyboard", body, "BETA: " + body + " "};
  }
  const QString number = QString::number(code);
  return {"BETA: tessaview feature (" + number + ")", "Not yet supported", "BETA: Not yet supported (" + number + ")"};
}
