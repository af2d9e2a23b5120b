#pragma once
// The controller of the console's only window and the window's content:
// starts and stops the engine, shows its state and the connected viewers,
// forwards the desktop's screen and power events to the engine and turns the
// engine's rotation and GUI-bubble callbacks into notifications. It also hosts
// the settings and permission panels. Every control is found by its outlet
// name (its object name).
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "SCClient.h"
#include "tsviewServerApi.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class StatusDotView;

// What notifyUser is given for one engine event.
struct UserNotice {
  QString title;
  QString body;
  QString toast;
  bool operator==(const UserNotice&) const = default;
};

class ViewController : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool isServerRunning READ isServerRunning WRITE setIsServerRunning NOTIFY isServerRunningChanged)

 public:
  explicit ViewController(QWidget* parent = nullptr);
  ~ViewController() override;

  bool isServerRunning() const { return m_IsServerRunning; }
  void setIsServerRunning(bool running);

  // The diagnostic export that "Save All Information" runs off the main
  // thread: the session log export unless a test installs another.
  void setSessionLogExport(std::function<void()> exportSessionLogs);

  void updateServerStatus();
  void updateConnectionList(const SCClientList& clients);

  // The texts of the rotation and GUI-bubble notices.
  static UserNotice displayRotationNotice();
  static UserNotice guiBubbleNotice(int32_t code);

  // Engine callbacks handed to the engine at Start; they run on its main
  // event thread.
  ::OnEvtClientDisplayRotationCallback OnEvtClientDisplayRotationCallback;
  ::OnEvtClientGuiBubbleCallback OnEvtClientGuiBubbleCallback;

 public slots:
  void onButtonStart();
  void onButtonStop();
  void buttonLogs();
  void prepareForAppTermination();
  void onDisplayChangedWithNotification();
  void onPowerSystemSuspendWithNotification();
  void onPowerSystemResumedWithNotification();
  void onPowerDisplaySuspendedWithNotification();
  void onPowerDisplayResumedWithNotification();

  // Settings panel.
  void onCheckboxRetinaResolution();
  void onCheckboxEncryption();
  void onButtonNewPassword();
  void onCheckboxDiagnosticCollection();
  void CheckLoginItemToggle();
  void onButtonCleartessaviewSettings();
  // The two timeout fields: typing keeps only digits and minus signs; the end
  // of an edit stores the entry or refills the field from the file.
  void controlTextDidChange(QLineEdit* field);
  void controlTextDidEndEditing(QLineEdit* field);

  // Permission panel.
  void onCheckboxPermissionScreenRecordingAllow();
  void onCheckboxPermissionAccessibilityAllow();

 signals:
  void isServerRunningChanged(bool running);

 private:
  void layoutBuild();
  void viewDidLoad();
  void setupUI();
  // Tells the user why the engine refused a Start, as far as the console can
  // tell: a line, a notification and a toast.
  void startFailureShow() const;
  // Both permissions, queried afresh.
  void permissionsQuery(bool& screenRecording, bool& accessibility) const;
  void applyPermissionState(QCheckBox* checkbox, bool granted);
  void updatePermissionUI(bool screenRecording, bool accessibility);
  void startPermissionPolling();
  // One round of the poll: restyles what changed; when both are granted,
  // enables Start and ends the poll for good.
  void permissionPollStep();

  // The timeout fields filled from the file.
  void timeoutFieldsShow();
  // The stored password, or a new one stored first when there is none and
  // the file can be read. Run again after each write: the first write into
  // an unreadable file starts a new one, which must not go without a password.
  void passwordShow();

  bool m_IsServerRunning = false;
  std::function<void()> m_SessionLogExport;
  // The poll's last-known permissions.
  bool m_ScreenRecordingGranted = false;
  bool m_AccessibilityGranted = false;

  // Outlets, named as the window's controls.
  QLabel* lblServerName = nullptr;
  QPushButton* buttonStop = nullptr;
  QPushButton* buttonStart = nullptr;
  QLabel* lblStatusServer = nullptr;
  StatusDotView* statusServer = nullptr;
  QCheckBox* chkDiagnosticCollection = nullptr;
  QPushButton* btnLogs = nullptr;
  QProgressBar* progressLogs = nullptr;
  QLabel* lblConnections = nullptr;
  QMetaObject::Connection cancellables;
  QTextEdit* listConnections = nullptr;
  QCheckBox* chkPermissionScreenRecorder = nullptr;
  QCheckBox* chkPermissionAccessibility = nullptr;
  QLabel* imgInfoPermissionScreenRecording = nullptr;
  QLabel* imgInfoAccessibility = nullptr;
  QPointer<QTimer> taskPermissionPolling;
  QCheckBox* chkAutoStart = nullptr;
  QLineEdit* txtConnectionTimeout = nullptr;
  QLineEdit* txtDisconnectDelayVideoWall = nullptr;
  QPushButton* btnCleartessaviewSettings = nullptr;
  QCheckBox* chkRetinaResolution = nullptr;
  QCheckBox* chkEncryption = nullptr;
  QLineEdit* txtPassword = nullptr;
  QPushButton* btnNewPassword = nullptr;
};
