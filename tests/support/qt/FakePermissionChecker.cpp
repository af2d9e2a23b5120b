/*
 * Answers permission queries from two settable flags and counts them, installed from construction
 * to destruction.
 */
#include "FakePermissionChecker.h"

FakePermissionChecker::FakePermissionChecker(bool screenRecording, bool accessibility)
    : m_ScreenRecording(screenRecording), m_Accessibility(accessibility) {
  permissionCheckerSet(this);
}

// Clears the checker instead of restoring an earlier one, so lifetimes should not overlap.
FakePermissionChecker::~FakePermissionChecker() { permissionCheckerSet(nullptr); }

bool FakePermissionChecker::screenRecordingGranted() {
  ++m_Checks;
  return m_ScreenRecording;
}

bool FakePermissionChecker::accessibilityGranted() {
  ++m_Checks;
  return m_Accessibility;
}
