/*
 * Checks the values that the server's preference and display getters hand out. The SISettings
 * tests open a PreferencesSandbox first and then reach the preferences by one of two routes:
 * PLUPList::UIntSet, whose value the next getter call sees at once, or a file write, which shows
 * only after PLUPList::Load. The SISettingsDisplay tests pin constant answers, so defaults passed
 * in and values set beforehand must not show up in the results.
 */
#include "SISettings.h"

#include <gtest/gtest.h>

#include "PLUPList.h"
#include "PreferencesSandbox.h"
#include "SISettingsDisplay.h"

namespace {

TEST(SISettings, DefaultsWhenKeysAreMissing) {
  PreferencesSandbox sandbox;
  EXPECT_FALSE(SISettings::Layer4EncryptionSslIsEnabled());
  EXPECT_EQ(1u, SISettings::Layer4EncryptionSslCountPipelinesGet());
  EXPECT_EQ(L"", SISettings::Layer4EncryptionPasswordGet());
}

TEST(SISettings, EncryptionEnabledOnlyForExactlyOne) {
  PreferencesSandbox sandbox;
  const struct {
    uint32_t stored;
    bool enabled;
  } cases[] = {{0, false}, {1, true}, {2, false}, {0xFFFFFFFF, false}};
  // 2 and 0xFFFFFFFF are nonzero yet must read as disabled, so a plain nonzero check in the getter
  // would fail here.
  for (const auto& c : cases) {
    ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", c.stored));
    EXPECT_EQ(c.enabled, SISettings::Layer4EncryptionSslIsEnabled()) << c.stored;
  }
}

TEST(SISettings, ReadsValuesTheConsoleWrote) {
  PreferencesSandbox sandbox;
  // The switch is stored as a boolean here and as an integer in the test above; both must read as
  // enabled. The bytes C3 A9 are UTF-8 for U+00E9, which the getter must return as one wide
  // character.
  sandbox.FileWrite(
      "<key>EncryptionSslEnable</key><true/>\n"
      "<key>EncryptionSslCountMaxPipelines</key><integer>4</integer>\n"
      "<key>EncryptionPassword</key><string>s3cr\xC3\xA9t</string>\n");
  // The getters read the store as last loaded.
  EXPECT_FALSE(SISettings::Layer4EncryptionSslIsEnabled());
  ASSERT_TRUE(PLUPList::GetInstance().Load());
  EXPECT_TRUE(SISettings::Layer4EncryptionSslIsEnabled());
  EXPECT_EQ(4u, SISettings::Layer4EncryptionSslCountPipelinesGet());
  EXPECT_EQ(L"s3cr\u00E9t", SISettings::Layer4EncryptionPasswordGet());
}

TEST(SISettingsDisplay, FixedAnswers) {
  EXPECT_EQ(8u, SISettingsDisplay::DisplayMonitorCountMaxGet());
  EXPECT_FALSE(SISettingsDisplay::EdidEnabledGet());
  EXPECT_FALSE(SISettingsDisplay::ConnectFlagsSwitchGet());
  EXPECT_EQ(0u, SISettingsDisplay::WallDisconnectDelayGet());
}

TEST(SISettingsDisplay, NoVideoWall) {
  for (const std::wstring name : {L"", L"device-1", L"Wall3", L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}"}) {
    EXPECT_EQ(name, SISettingsDisplay::WallNameGet(name));
    // Nonzero fields and a stale section name show that WallPlacementGet overwrites its outputs
    // instead of leaving them alone.
    SIVideoWallPlacement placement;
    placement.Width = 7;
    placement.Rotation = 90;
    std::wstring section = L"stale";
    SISettingsDisplay::WallPlacementGet(name, placement, section);
    EXPECT_EQ(name, section);
    EXPECT_EQ(0, placement.Width);
    EXPECT_EQ(0, placement.Rotation);
    EXPECT_EQ(0, placement.EncodingType);
  }
}

TEST(SISettingsDisplay, MonitorSettingsIgnoreDefaultsAndSetters) {
  PreferencesSandbox sandbox;
  // The whole file is compared at the end, so a setter that saved anything would be noticed.
  const std::string before = sandbox.FileRead();
  SISettingsDisplay::MonitorWidthSet(L"Wall0", 1920);
  SISettingsDisplay::MonitorHeightSet(L"Wall0", 1080);
  SISettingsDisplay::MonitorFramesPerSecSet(L"Wall0", 30);
  SISettingsDisplay::WallCompressionQualitySet(L"Wall0", 80);
  EXPECT_EQ(0u, SISettingsDisplay::MonitorWidthGet(L"Wall0", 3840));
  EXPECT_EQ(0u, SISettingsDisplay::MonitorHeightGet(L"Wall0", 2160));
  EXPECT_EQ(0u, SISettingsDisplay::MonitorFramesPerSecGet(L"Wall0", 60));
  EXPECT_EQ(0, SISettingsDisplay::WallCompressionQualityGet(L"Wall0"));
  EXPECT_EQ(before, sandbox.FileRead());
}

}  // namespace
