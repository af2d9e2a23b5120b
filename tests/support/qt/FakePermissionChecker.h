#pragma once
// Permissions that a test grants and withdraws. It installs itself as the
// process-wide checker while it lives.
#include "PermissionChecker.h"

class FakePermissionChecker : public IPermissionChecker {
 public:
  FakePermissionChecker(bool screenRecording, bool accessibility);
  ~FakePermissionChecker() override;
  FakePermissionChecker(const FakePermissionChecker&) = delete;
  FakePermissionChecker& operator=(const FakePermissionChecker&) = delete;

  void setScreenRecording(bool granted) { m_ScreenRecording = granted; }
  void setAccessibility(bool granted) { m_Accessibility = granted; }

  bool screenRecordingGranted() override;
  bool accessibilityGranted() override;
  // How many checks were answered, of both kinds.
  int checkCount() const { return m_Checks; }

 private:
  bool m_ScreenRecording;
  bool m_Accessibility;
  int m_Checks = 0;
};
