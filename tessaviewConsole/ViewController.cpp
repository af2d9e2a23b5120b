#include "ViewController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "AppNotificationCenter.h"
#include "ConsoleLine.h"
#include "MainQueue.h"
#include "SCClientCallbacks.h"
#include "SCClientManager.h"
#include "StatusDotView.h"
#include "UserNotifications.h"
#include "WorkspaceNotifications.h"

namespace {

const QColor kSystemGreen(52, 199, 89);
const QColor kSystemGray(142, 142, 147);

template <typename Widget>
Widget* Outlet(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

void NoticePost(const UserNotice& notice) { notifyUser(notice.title, notice.body, notice.toast); }

extern "C" void DisplayRotationHandler() {
  ConsoleLinePrint("UI OnEvtClientDisplayRotationCallback");
  NoticePost(ViewController::displayRotationNotice());
}

extern "C" void GuiBubbleHandler(int32_t code) {
  ConsoleLinePrint("UI OnEvtClientGuiBubbleCallback: " + QString::number(code));
  NoticePost(ViewController::guiBubbleNotice(code));
}

QLabel* InfoIcon(QWidget* parent, const char* name) {
  auto* icon = Outlet(new QLabel(parent), name);
  icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
  return icon;
}

}  // namespace

ViewController::ViewController(QWidget* parent)
    : QWidget(parent),
      OnEvtClientDisplayRotationCallback(DisplayRotationHandler),
      OnEvtClientGuiBubbleCallback(GuiBubbleHandler) {
  layoutBuild();
  viewDidLoad();
}

ViewController::~ViewController() {
  disconnect(cancellables);
  ConsoleLinePrint("ViewController deallocated");
}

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

void ViewController::permissionsQuery(bool& screenRecording, bool& accessibility) const {
  // Both count as granted until the permission checker is wired in.
  screenRecording = true;
  accessibility = true;
}

void ViewController::setupUI() {
  lblServerName->setText(QSysInfo::machineHostName());
  bool screenRecording = false;
  bool accessibility = false;
  permissionsQuery(screenRecording, accessibility);
  for (auto [checkbox, granted] : {std::pair{chkPermissionScreenRecorder, screenRecording},
                                   std::pair{chkPermissionAccessibility, accessibility}}) {
    checkbox->setEnabled(!granted);
    checkbox->setChecked(granted);
  }
  updateServerStatus();
  connect(buttonStart, &QPushButton::clicked, this, &ViewController::onButtonStart);
  connect(buttonStop, &QPushButton::clicked, this, &ViewController::onButtonStop);
  buttonStart->setEnabled(screenRecording && accessibility);
  if (buttonStart->isEnabled()) buttonStart->setFocus();  // the window's first action
  connect(btnLogs, &QPushButton::clicked, this, &ViewController::buttonLogs);
  progressLogs->hide();
}

void ViewController::setIsServerRunning(bool running) {
  if (running == m_IsServerRunning) return;
  m_IsServerRunning = running;
  emit isServerRunningChanged(running);
}

void ViewController::setSessionLogExport(std::function<void()> exportSessionLogs) {
  m_SessionLogExport = std::move(exportSessionLogs);
}

void ViewController::onButtonStart() {
  tsviewServerEventCallbacksSet(nullptr, 0, console::OnEvtClientConnectedCallback,
                                console::OnEvtClientDisconnectedCallback, OnEvtClientDisplayRotationCallback,
                                OnEvtClientGuiBubbleCallback, 0);
  if (tsviewServerStart() == 0) return;
  setIsServerRunning(true);
  updateServerStatus();
}

void ViewController::onButtonStop() {
  tsviewServerStop();
  setIsServerRunning(false);
  updateServerStatus();
  SCClientManager::shared().setClients({});
  listConnections->clear();
}

void ViewController::updateServerStatus() {
  statusServer->setColor(m_IsServerRunning ? kSystemGreen : kSystemGray);
  if (!m_IsServerRunning)
    lblStatusServer->setText("Server: OFF");
  else if (!SCClientManager::shared().clients().isEmpty())
    lblStatusServer->setText("Server: ON (connected)");
  else
    lblStatusServer->setText("Server: ON (idle)");
}

void ViewController::updateConnectionList(const SCClientList& clients) {
  QString text;
  for (const SCClient& client : clients)
    text += QString::fromUtf8("\U0001F5A5") + " " + client.description + " | " + client.id + "\n";
  listConnections->setPlainText(text);
  lblConnections->setText("Connections (" + QString::number(clients.size()) + " connected)");
  updateServerStatus();
}

void ViewController::buttonLogs() {
  progressLogs->show();
  QPointer<QWidget> control = qobject_cast<QWidget*>(sender());
  if (control) control->setEnabled(false);
  QPointer<ViewController> self(this);
  QThreadPool::globalInstance()->start([exportSessionLogs = m_SessionLogExport, self, control] {
    if (exportSessionLogs) exportSessionLogs();
    MainQueuePost([self, control] {
      if (self) self->progressLogs->hide();
      if (control) control->setEnabled(true);
    });
  });
}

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

void ViewController::onPowerDisplaySuspendedWithNotification() {
  ConsoleLinePrint("Display suspended...");
  tsviewServerOnPowerDisplaySuspended();
}

void ViewController::onPowerDisplayResumedWithNotification() {
  ConsoleLinePrint("Display resumed...");
  tsviewServerOnPowerDisplayResumed();
}

UserNotice ViewController::displayRotationNotice() {
  return {"BETA: tessaview Display Autorotation", "Not yet supported", "BETA: Display autorotation not yet supported"};
}

UserNotice ViewController::guiBubbleNotice(int32_t code) {
  if (code == 7) return {"BETA: tessaview Audio", "Not yet supported", "BETA: Audio not yet supported"};
  if (code == 255) {
    const QString body =
        "Encryption needs to be enabled for keyboard over network. Enable \"Password Protection and Encryption\" in "
        "tessaview Driver Console.";
    return {"BETA: tessaview Keyboard", body, "BETA: " + body + " "};
  }
  const QString number = QString::number(code);
  return {"BETA: tessaview feature (" + number + ")", "Not yet supported", "BETA: Not yet supported (" + number + ")"};
}
