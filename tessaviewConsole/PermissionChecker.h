#pragma once
// The two permissions the engine needs, as this desktop grants them. Screen
// recording: the X server offers DAMAGE and its root window can be read.
// Accessibility (input injection): it offers XTEST. Nothing on an X desktop
// asks the user, so a request is a fresh check.
class IPermissionChecker {
 public:
  virtual ~IPermissionChecker() = default;
  virtual bool screenRecordingGranted() = 0;
  virtual bool accessibilityGranted() = 0;
};

// The process-wide checker: the X11 one on the X server named by DISPLAY
// unless a test installed another. Main thread.
IPermissionChecker& permissionChecker();
// Installs a checker (tests); nullptr restores the X11 one.
void permissionCheckerSet(IPermissionChecker* checker);
