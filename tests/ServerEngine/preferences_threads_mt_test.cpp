// The engine's entry points (on the console's thread) and its main loop use
// the one preferences store at the same time: the entry points reload it and
// read the debug levels and the delays, the main loop reloads it and keeps
// its connector assignments. Both at once leave the store and the file whole
// (the sanitizers watch the store's memory) and lose no assignment.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "PLSSettingsServerDisplay.h"
#include "PLUPList.h"
#include "PreferencesSandbox.h"
#include "SEUtil.h"

namespace {

constexpr int kRounds = 150;

TEST(PreferencesThreads, EntryPointsAndTheMainLoopUseTheStoreAtOnce) {
  PreferencesSandbox sandbox;
  sandbox.FileWrite("<key>DebugLevelSRV</key><integer>6</integer>");
  PLUPList& store = PLUPList::GetInstance();
  ASSERT_TRUE(store.Load());

  std::thread console([] {
    for (int round = 0; round < kRounds; ++round) {
      uint32_t api = 0, srv = 0, cua = 0, cui = 0, cne = 0, cse = 0, img = 0, pls = 0;
      SISettingsDebugLevelsGet(api, srv, cua, cui, cne, cse, img, pls, nullptr);
      EXPECT_EQ(srv, 6u);
      PLSSettingsServerGlobal::ConnectionLossDelaySet(1000 + round);
      EXPECT_GE(PLSSettingsServerGlobal::ConnectionLossDelayGet(), 1000u);
    }
  });
  // The main loop's connector store: each viewer gets a connector of its own.
  for (int round = 0; round < kRounds; ++round) {
    const int32_t adapter = 1 + round % 2;
    ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(adapter));
    const std::wstring device =
        L"DEVICE-" + std::to_wstring(round / 2 % PLSSettingsServerDisplay::kConnectorCount);
    uint32_t connector = 0;
    if (!PLSSettingsServerDisplay::ConnectorFind(adapter, device, connector)) {
      ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(adapter, device, connector));
    }
  }
  console.join();

  ASSERT_TRUE(store.Load());
  for (int32_t adapter = 1; adapter <= 2; ++adapter) {
    for (uint32_t index = 0; index < PLSSettingsServerDisplay::kConnectorCount; ++index) {
      uint32_t connector = 0;
      EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorFind(adapter, L"DEVICE-" + std::to_wstring(index), connector))
          << adapter << " " << index;
    }
  }
  EXPECT_EQ(PLSSettingsServerGlobal::ConnectionLossDelayGet(), 1000u + kRounds - 1);
}

}  // namespace
