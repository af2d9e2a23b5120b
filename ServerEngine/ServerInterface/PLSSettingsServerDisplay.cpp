/*
 * Maps connectors to viewers in the preference store, with one subkey per adapter and numbered
 * value names inside it. Each public method first reloads the store through LoadedStore, then
 * works on the fresh data. ConnectorFind looks for a viewer's earlier place, ConnectorAssignFree
 * claims the first empty one, and the two setters write to a connector the caller already knows.
 */
#include "PLSSettingsServerDisplay.h"

#include "PLUPList.h"
#include "SEUtil.h"

namespace {

std::wstring AdapterKey(int32_t adapter) { return L"ConnectorsAdapter" + std::to_wstring(adapter); }

// Connector 3 with the value ClientDeviceID gives Connector3_ClientDeviceID, so all connectors of
// an adapter share one subkey.
std::wstring ConnectorKey(uint32_t connector, const wchar_t* valueName) {
  return L"Connector" + std::to_wstring(connector) + L"_" + valueName;
}

constexpr const wchar_t* kClientDeviceId = L"ClientDeviceID";
constexpr const wchar_t* kVideoPresentTargetId = L"VideoPresentTargetID";

// Accepts 0 to 7; the setters take a signed number, so a negative one is refused here before the
// cast.
bool ConnectorValid(int32_t connector) {
  return connector >= 0 && static_cast<uint32_t>(connector) < PLSSettingsServerDisplay::kConnectorCount;
}

// The console may have changed the file since the engine last read it.
PLUPList& LoadedStore() {
  PLUPList& store = PLUPList::GetInstance();
  store.Load();
  return store;
}

}  // namespace

bool PLSSettingsServerDisplay::ConnectorsAdapterCreate(int32_t adapter) {
  return LoadedStore().SubKeyCreate(AdapterKey(adapter).c_str());
}

void PLSSettingsServerDisplay::ConnectorsAdapterDelete(int32_t adapter) {
  LoadedStore().SubKeyDelete(AdapterKey(adapter).c_str());
}

bool PLSSettingsServerDisplay::ConnectorFind(int32_t adapter, const std::wstring& clientDeviceId,
                                             uint32_t& connector) {
  PLUPList& store = LoadedStore();
  const std::wstring subKey = AdapterKey(adapter);
  for (uint32_t i = 0; i < kConnectorCount; ++i) {
    std::wstring stored;
    // A connector without an identification is skipped, not taken as the end, since gaps may lie
    // between used ones.
    if (!store.StringGet(subKey.c_str(), ConnectorKey(i, kClientDeviceId).c_str(), stored)) continue;
    if (SEUtilStringEqualNoCase(stored.c_str(), stored.size(), clientDeviceId.c_str(), clientDeviceId.size())) {
      connector = i;
      return true;
    }
  }
  return false;
}

bool PLSSettingsServerDisplay::ConnectorAssignFree(int32_t adapter, const std::wstring& clientDeviceId,
                                                   uint32_t& connector) {
  // An empty identification would leave the connector looking free.
  if (clientDeviceId.empty()) return false;
  PLUPList& store = LoadedStore();
  const std::wstring subKey = AdapterKey(adapter);
  for (uint32_t i = 0; i < kConnectorCount; ++i) {
    const std::wstring key = ConnectorKey(i, kClientDeviceId);
    std::wstring stored;
    if (store.StringGet(subKey.c_str(), key.c_str(), stored)) continue;
    // A failed write moves on to the next connector, so the output is set only once the
    // identification is stored.
    if (store.StringSet(subKey.c_str(), key.c_str(), clientDeviceId)) {
      connector = i;
      return true;
    }
  }
  return false;
}

bool PLSSettingsServerDisplay::ConnectorClientSet(int32_t adapter, const std::wstring& clientDeviceId,
                                                  int32_t connector) {
  if (!ConnectorValid(connector) || clientDeviceId.empty()) return false;
  // Writes without checking whether the connector is already held; ConnectorAssignFree makes that
  // check.
  return LoadedStore().StringSet(AdapterKey(adapter).c_str(),
                                 ConnectorKey(static_cast<uint32_t>(connector), kClientDeviceId).c_str(),
                                 clientDeviceId);
}

bool PLSSettingsServerDisplay::ConnectorTargetSet(int32_t adapter, int32_t connector, uint32_t targetId) {
  if (!ConnectorValid(connector)) return false;
  return LoadedStore().UIntSet(AdapterKey(adapter).c_str(),
                               ConnectorKey(static_cast<uint32_t>(connector), kVideoPresentTargetId).c_str(),
                               targetId);
}
