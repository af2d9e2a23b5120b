#pragma once
// The accessibility request of the permission panel.
class UtilPermission {
 public:
  // Asks for accessibility (a fresh check: this desktop has no prompt) and
  // prints the failure line when it is not granted. True when granted.
  static bool requestAccessibilityAccess();
};
