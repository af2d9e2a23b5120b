/*
 * Answers questions about monitors and video walls with fixed values, and its setters discard what
 * they are given. The wall answers hang together: WallIndexGet reports no wall, so WallNameGet
 * returns the monitor's own name, and WallPlacementGet passes that name on as the section name.
 */
#include "SISettingsDisplay.h"

namespace {

constexpr uint32_t kDisplayMonitorCountMax = 8;

}  // namespace

uint32_t SISettingsDisplay::DisplayMonitorCountMaxGet() { return kDisplayMonitorCountMax; }
bool SISettingsDisplay::EdidEnabledGet() { return false; }
bool SISettingsDisplay::ConnectFlagsSwitchGet() { return false; }

void SISettingsDisplay::WallPlacementGet(const std::wstring& deviceIdentification, SIVideoWallPlacement& placement,
                                         std::wstring& sectionName) {
  // Clears whatever the caller's structure held, so no placement from an earlier monitor survives.
  placement = SIVideoWallPlacement{};
  sectionName = WallNameGet(deviceIdentification);
}

std::wstring SISettingsDisplay::WallNameGet(const std::wstring& monitorName) {
  const uint32_t index = WallIndexGet(monitorName);
  // The sentinel has to be caught before the text is built, or it would be printed as a wall
  // number. An index of 2 would give "Wall2".
  if (index == kWallIndexNone) return monitorName;
  return L"Wall" + std::to_wstring(index);
}

// With the video-wall switch off no monitor belongs to a wall; no wall
// assignments are stored when it is on either.
uint32_t SISettingsDisplay::WallIndexGet(const std::wstring&) { return kWallIndexNone; }

uint32_t SISettingsDisplay::WallDisconnectDelayGet() { return 0; }
int32_t SISettingsDisplay::WallCompressionQualityGet(const std::wstring&) { return 0; }
void SISettingsDisplay::WallCompressionQualitySet(const std::wstring&, uint32_t) {}
void SISettingsDisplay::WallClientConnectedSet(const std::wstring&, bool) {}
void SISettingsDisplay::WallClientInfoSet(const std::wstring&, const std::wstring&) {}

// Zero means that nothing is stored; a caller that passes 3840 as the default still gets 0 and has
// to choose a width itself.
uint32_t SISettingsDisplay::MonitorWidthGet(const std::wstring&, uint32_t) { return 0; }
uint32_t SISettingsDisplay::MonitorHeightGet(const std::wstring&, uint32_t) { return 0; }
uint32_t SISettingsDisplay::MonitorFramesPerSecGet(const std::wstring&, uint32_t) { return 0; }
void SISettingsDisplay::MonitorWidthSet(const std::wstring&, uint32_t) {}
void SISettingsDisplay::MonitorHeightSet(const std::wstring&, uint32_t) {}
void SISettingsDisplay::MonitorFramesPerSecSet(const std::wstring&, uint32_t) {}
