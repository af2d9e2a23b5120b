/*
 * The class stores nothing but the creator for frame processors and takes the layer's api pointer
 * with each call, so the set of monitors and their connector indices live in the layer alone.
 */
#pragma once
// The engine's virtual monitors. The display layer lists them; this class
// creates, connects, finds and removes them through it.
#include <cstdint>
#include <string>

#include "ISEThreadFrameProcessorDisplay.h"

class IkorvidApi;
class SEDeviceDisplayMonitor;
class SEDeviceEvents;

// Widths and heights are parallel arrays: entry i of both forms one resolution, and only the first
// count entries are meant. One frame rate serves them all.
struct SEMonitorResolutions {
  static constexpr uint32_t kCountMax = 5;
  uint32_t widths[kCountMax] = {};
  uint32_t heights[kCountMax] = {};
  uint32_t framesPerSecond = 0;
  uint32_t count = 0;  // 1 to 5
};

class SEListDisplayMonitors {
 public:
  explicit SEListDisplayMonitors(SEThreadFrameProcessorDisplayCreator frameProcessorCreator);
  virtual ~SEListDisplayMonitors() = default;

  bool Insert(IkorvidApi* api, const std::wstring& monitorName, SEListCommServicesDesktop* displayList,
              SEDeviceEvents* events, bool connectFlagA, SEMonitorResolutions resolutions, bool connectFlagB);
  bool Insert(IkorvidApi* api, SEDeviceDisplayMonitor* monitor, bool connectFlagA, bool connectFlagB);
  // Outs may be null.
  SEDeviceDisplayMonitor* DisplayMonitorFind(IkorvidApi* api, const std::wstring& monitorName, uint64_t* reserved,
                                             int32_t* serial, int32_t* connectorIndex);
  // Returns null when no listed monitor has the index.
  SEDeviceDisplayMonitor* DisplayMonitorFindByConnectorIndex(IkorvidApi* api, int32_t connectorIndex);
  uint32_t CountItemsGet(IkorvidApi* api);
  void DisplayMonitorRemove(IkorvidApi* api, SEDeviceDisplayMonitor* monitor, int32_t mode, bool deleteIt);
  bool RemoveAll(IkorvidApi* api, int32_t mode);

 private:
  // Fixed at construction and possibly empty; it is tested before each use.
  const SEThreadFrameProcessorDisplayCreator m_FrameProcessorCreator;
};
