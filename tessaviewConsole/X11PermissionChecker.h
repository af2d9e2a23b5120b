#pragma once
// The permissions asked of an X server, over a connection of each check's own.
#include <string>

#include "PermissionChecker.h"

class X11PermissionChecker : public IPermissionChecker {
 public:
  // An empty name means the server named by DISPLAY.
  explicit X11PermissionChecker(std::string displayName = {});

  bool screenRecordingGranted() override;
  bool accessibilityGranted() override;

 private:
  std::string m_DisplayName;
};
