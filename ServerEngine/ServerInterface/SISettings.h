#pragma once
// Encryption settings that the connectors read from the preferences store.
#include <cstdint>
#include <string>

class SISettings {
 public:
  // Each reads the store as last loaded; a missing key gives the default.
  static bool Layer4EncryptionSslIsEnabled();
  static uint32_t Layer4EncryptionSslCountPipelinesGet();
  static std::wstring Layer4EncryptionPasswordGet();
};
