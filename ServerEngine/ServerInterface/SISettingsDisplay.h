#pragma once
// Per-monitor and video-wall settings, and the fixed facts about the virtual
// display adapter. Video walls are not configured in this system: the getters
// answer "no wall" and the setters keep nothing.
#include <cstdint>
#include <string>

// Where a client's section sits in a video wall.
struct SIVideoWallPlacement {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t OriginX = 0;
  int32_t OriginY = 0;
  int32_t Rotation = 0;  // degrees, 0..359
  int32_t Brightness = 0;
  int32_t Contrast = 0;
  int32_t MirrorFlip = 0;
  int32_t CompressionQuality = 0;
  int32_t Reserved = 0;
  int32_t EncodingType = 0;
};

class SISettingsDisplay {
 public:
  static constexpr uint32_t kWallIndexNone = 0xFFFFFFFF;

  static uint32_t DisplayMonitorCountMaxGet();
  static bool EdidEnabledGet();
  static bool ConnectFlagsSwitchGet();

  static void WallPlacementGet(const std::wstring& deviceIdentification, SIVideoWallPlacement& placement,
                               std::wstring& sectionName);
  // "Wall<index>" for a monitor placed in a wall, otherwise the name itself.
  static std::wstring WallNameGet(const std::wstring& monitorName);
  static uint32_t WallIndexGet(const std::wstring& monitorName);
  static uint32_t WallDisconnectDelayGet();
  static int32_t WallCompressionQualityGet(const std::wstring& monitorName);
  static void WallCompressionQualitySet(const std::wstring& monitorName, uint32_t value);
  static void WallClientConnectedSet(const std::wstring& deviceIdentification, bool connected);
  static void WallClientInfoSet(const std::wstring& deviceIdentification, const std::wstring& deviceName);

  // Stored per-monitor modes; the defaults are ignored while nothing is stored.
  static uint32_t MonitorWidthGet(const std::wstring& monitorName, uint32_t defaultValue = 3840);
  static uint32_t MonitorHeightGet(const std::wstring& monitorName, uint32_t defaultValue = 2160);
  static uint32_t MonitorFramesPerSecGet(const std::wstring& monitorName, uint32_t defaultValue = 60);
  static void MonitorWidthSet(const std::wstring& monitorName, uint32_t value);
  static void MonitorHeightSet(const std::wstring& monitorName, uint32_t value);
  static void MonitorFramesPerSecSet(const std::wstring& monitorName, uint32_t value);
};
