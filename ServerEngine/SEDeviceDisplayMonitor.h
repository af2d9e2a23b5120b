#pragma once
// One virtual monitor as the engine sees it: describes its modes to the
// display layer, tells its viewers when it shows, runs its frame processor
// while visible and feeds it the captured frames, and keeps the monitor's
// place on the Mac desktop for input mapping.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ISEThreadFrameProcessorDisplay.h"
#include "IkorvidApiDisplayMonitorInstance.h"
#include "SEDisplayCoordinates.h"

class SEDeviceEvents;

class SEDeviceDisplayMonitor : public IkorvidApiDisplayMonitorInstance {
 public:
  // frameProcessor may be null: frames and triggers then go nowhere.
  SEDeviceDisplayMonitor(const std::wstring& monitorName, SEListCommServicesDesktop* displayList,
                         SEDeviceEvents* events, std::unique_ptr<ISEThreadFrameProcessorDisplay> frameProcessor);
  ~SEDeviceDisplayMonitor() override;
  SEDeviceDisplayMonitor(const SEDeviceDisplayMonitor&) = delete;
  SEDeviceDisplayMonitor& operator=(const SEDeviceDisplayMonitor&) = delete;

  // IkorvidApiDisplayMonitorInstance
  void OnInitialized() override;
  void OnDisconnected() override;
  void VisibilitySet(bool visible, void** renderAdapter) override;
  void FrameBufferUpdate(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer, uint32_t bytesPerRow,
                         const UpdateRegion* regions, uint32_t count, uint64_t reserved, uint32_t updateFlags) override;
  void Ping() override;
  void CursorPositionSet(int32_t x, int32_t y, bool visible) override;
  void CursorShapeSet(void* shape, int32_t width, int32_t height, int32_t pitch) override;
  std::wstring MonitorNameGet() override { return m_MonitorName; }
  bool GetMonitorDescription(void** info, uint32_t* infoSize, void** descriptor, uint32_t* descriptorSize) override;
  bool ReservedQuery() override { return false; }

  bool SetMonitorDescription(uint32_t count, const uint32_t* widths, const uint32_t* heights, uint32_t framesPerSecond);
  void DisplayCoordinatesSet(const SEDisplayCoordinates& coordinates) { m_Coordinates = coordinates; }
  const SEDisplayCoordinates& DisplayCoordinatesGet() const { return m_Coordinates; }
  bool IsVisible() const { return m_Visible.load(); }
  void SectionAttach(const std::wstring& deviceIdentification);
  void SectionDetach();

 private:
  void VisibilityTransmit_(bool visible);
  void ProcessorTrigger_(void (ISEThreadFrameProcessorDisplay::*trigger)());

  uint32_t m_DescriptionSize = 0;
  std::vector<uint8_t> m_MonitorDescriptionInfo;
  const std::wstring m_MonitorName;
  SEDeviceEvents* const m_pEvents;
  SEListCommServicesDesktop* const m_pDisplayList;
  const std::unique_ptr<ISEThreadFrameProcessorDisplay> m_pFrameProcessor;
  // Written on the monitor thread, read on the main loop.
  std::atomic<bool> m_Visible{false};
  bool m_FirstFramePending = true;
  bool m_ResolutionUpdatePending = true;
  SEDisplayCoordinates m_Coordinates{};
};
