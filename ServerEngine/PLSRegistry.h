#pragma once
// Registry-style reads of the layer-5 settings. This platform has no such
// registry: every read yields 0.
#include <cstdint>
#include <string>

uint32_t PLSRegistryDwordGet(const void* root, const std::wstring& keyPath, const std::wstring& valueName,
                             uint32_t defaultValue);
