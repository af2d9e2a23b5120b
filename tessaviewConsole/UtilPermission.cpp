#include "UtilPermission.h"

#include "ConsolePrint.h"
#include "PermissionChecker.h"

bool UtilPermission::requestAccessibilityAccess() {
  const bool granted = permissionChecker().accessibilityGranted();
  if (!granted)
    printLine("ViewController::onCheckboxPermissionAccessibilityAllow UtilPermission.requestAccessibilityAccess failed!");
  return granted;
}
