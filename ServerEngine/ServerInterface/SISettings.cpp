/*
 * Looks up the encryption settings in the preferences store at each call and caches nothing. A
 * missing key is traced and replaced by a default: TLS off, one pipeline, no password. Because
 * such defaults could stand in for what the user asked for, tsviewServerStart refuses to start
 * when the store reports a read failure.
 */
#include "SISettings.h"

#include "PLUPList.h"
#include "SEUtil.h"

namespace {

// A text setting; absent gives the default after the failure line (with the key).
std::wstring TextGet(const wchar_t* key, const wchar_t* failureLine, const wchar_t* absent) {
  std::wstring value;
  if (PLUPList::GetInstance().StringGet(key, value)) return value;
  SIUtilDebugTrace(SI_TRACE_SETTINGS, failureLine, SEUtilWideToUtf8(key).c_str());
  return absent;
}

}  // namespace

bool SISettings::Layer4EncryptionSslIsEnabled() {
  uint32_t value = 0;
  if (!PLUPList::GetInstance().UIntGet(L"EncryptionSslEnable", value)) {
    SIUtilDebugTrace(SI_TRACE_SETTINGS, L"SISettings::Layer4EncryptionSslIsEnabled failed! SIUtilRegistryValueGet %s\n",
                     "EncryptionSslEnable");
    return false;
  }
  // Only the value 1 switches TLS on; a stored 2 counts as off.
  return value == 1;
}

uint32_t SISettings::Layer4EncryptionSslCountPipelinesGet() {
  uint32_t value = 0;
  if (!PLUPList::GetInstance().UIntGet(L"EncryptionSslCountMaxPipelines", value)) {
    SIUtilDebugTrace(SI_TRACE_SETTINGS,
                     L"SISettings::Layer4EncryptionSslCountPipelinesGet failed! SIUtilRegistryValueGet %s\n",
                     "EncryptionSslCountMaxPipelines");
    return 1;
  }
  // A stored value is passed on without a range check, 0 included; the 1 above stands in for a
  // missing key alone.
  return value;
}

std::wstring SISettings::Layer4EncryptionPasswordGet() {
  return TextGet(L"EncryptionPassword", L"SISettings::Layer4EncryptionPasswordGet failed! SIUtilRegistryValueGet %s\n",
                 L"");
}
