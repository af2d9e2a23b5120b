#include "PLSSettingsCommL5.h"

namespace {

// Built before main runs, so every connector finds it ready.
PLSSettingsCommL5 g_SettingsCommL5;

}  // namespace

PLSSettingsCommL5& PLSSettingsCommL5::Instance() { return g_SettingsCommL5; }
