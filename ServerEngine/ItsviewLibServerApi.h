#pragma once
// The engine's API as the process sees it: start and stop, power and display
// events, and a few settings.
#include <cstdint>
#include <string>

#include "PLTrace.h"
#include "PLTypes.h"

class IkorvidApi;
class IkorvidApi2;
class ItsviewLibServerEvents;
class ItsviewServerCommunicationEvents;

class ItsviewLibServerApi {
 public:
  virtual ~ItsviewLibServerApi() = default;

  virtual ItsviewServerCommunicationEvents* CommunicationEventsGet() = 0;
  // Starts the main event thread; false when it runs already or the arguments are bad.
  virtual bool Start(IkorvidApi* api, IkorvidApi2* api2, ItsviewLibServerEvents* events, uint64_t value1,
                     uint64_t value2, const wchar_t* adapterName, bool flag) = 0;
  // Blocks until the main event thread has ended.
  virtual void Stop() = 0;
  // Blocks until the main loop has handled the suspend.
  virtual void RaiseEvtPowerSuspended() = 0;
  virtual void RaiseEvtPowerResumed() = 0;
  virtual void DisplayCoordinatesUpdate(int32_t displayId, uint64_t reserved, _RECT desktop, int32_t rotation,
                                        _RECT image, _RECT total, bool flag) = 0;
  virtual void SettingsClear() = 0;
  virtual uint32_t ConnectionLossDelayGet() = 0;
  virtual void ConnectionLossDelaySet(uint32_t value) = 0;
  virtual uint32_t ConnectionCloseDelayGet() = 0;
  virtual void ConnectionCloseDelaySet(uint32_t value) = 0;
  virtual bool FrameQuietTimeValid() = 0;
  virtual void FrameQuietTimeSet(uint32_t value) = 0;
  virtual uint64_t ReservedValueGet() = 0;
  virtual void ReservedAction() = 0;
  virtual void SettingsClear(const std::wstring& monitorName) = 0;
  virtual int32_t CompressionQualityGet(const std::wstring& monitorName) = 0;
  virtual void CompressionQualitySet(const std::wstring& monitorName, uint32_t value) = 0;
  virtual void ReservedNotifyFirst() = 0;
  virtual void ReservedNotifySecond() = 0;
  virtual void DebugLevelSet(uint32_t apiLevel, uint32_t serverLevel, uint32_t imageLevel, PLTraceSink sink) = 0;
  virtual void MainLoopHook() = 0;
};

// The process-wide server, built on the first call; null when building it failed.
ItsviewLibServerApi* korvidServerApiGet();
