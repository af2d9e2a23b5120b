/*
 * Reads the accessibility grant from the permission checker and returns it unchanged, logging a
 * line when it is missing.
 */
#include "UtilPermission.h"

#include "ConsoleLine.h"
#include "PermissionChecker.h"

bool UtilPermission::requestAccessibilityAccess() {
  const bool granted = permissionChecker().accessibilityGranted();
  if (!granted)
    ConsoleLinePrint("ViewController::onCheckboxPermissionAccessibilityAllow UtilPermission.requestAccessibilityAccess failed!");
  return granted;
}
