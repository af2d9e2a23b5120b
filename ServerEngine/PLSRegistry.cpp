/*
 * Answers every settings read with 0; even the caller's default is ignored.
 */
#include "PLSRegistry.h"

uint32_t PLSRegistryDwordGet(const void*, const std::wstring&, const std::wstring&, uint32_t) { return 0; }
