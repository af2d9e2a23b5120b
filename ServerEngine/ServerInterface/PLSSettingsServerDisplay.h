#pragma once
// The connector store: which viewer (by device identification) holds which of
// the eight connectors of a virtual display adapter, kept in the preferences
// file so that a returning viewer gets its old connector again.
#include <cstdint>
#include <string>

class PLSSettingsServerDisplay {
 public:
  static constexpr uint32_t kConnectorCount = 8;

  static bool ConnectorsAdapterCreate(int32_t adapter);
  static void ConnectorsAdapterDelete(int32_t adapter);
  // Case-insensitive match on the stored identification.
  static bool ConnectorFind(int32_t adapter, const std::wstring& clientDeviceId, uint32_t& connector);
  // Stores the identification in the first connector that holds none.
  static bool ConnectorAssignFree(int32_t adapter, const std::wstring& clientDeviceId, uint32_t& connector);
  static bool ConnectorClientSet(int32_t adapter, const std::wstring& clientDeviceId, int32_t connector);
  static bool ConnectorTargetSet(int32_t adapter, int32_t connector, uint32_t targetId);
};
