/*
 * Compares and prints a connection's device identification for the list visitors: the comparison
 * ignores case, and the UTF-8 copy serves as their %s trace argument.
 */
#include "SEComSvcListIteratorDisplay.h"

#include "SEUtil.h"

bool SEComSvcListIdentificationEquals(ItsviewServerCommServiceIdentifiedBase* service, const std::wstring& text) {
  const std::wstring& identification = service->CommonGet()->DeviceIdentificationGet();
  return SEUtilStringEqualNoCase(identification.c_str(), identification.size(), text.c_str(), text.size());
}

std::string SEComSvcListIdentificationUtf8(ItsviewServerCommServiceIdentifiedBase* service) {
  return SEUtilWideToUtf8(service->CommonGet()->DeviceIdentificationGet().c_str());
}
