/*
 * Hands out one process-wide checker: the installed override, which is not owned here, or else a
 * static X11 one.
 */
#include "PermissionChecker.h"

#include "X11PermissionChecker.h"

namespace {
IPermissionChecker* g_Installed = nullptr;
}  // namespace

IPermissionChecker& permissionChecker() {
  static X11PermissionChecker x11;
  return g_Installed ? *g_Installed : x11;
}

void permissionCheckerSet(IPermissionChecker* checker) { g_Installed = checker; }
