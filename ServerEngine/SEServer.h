/*
 * Implements ItsviewLibServerApi, through which callers start and stop the engine, pass in power
 * and display changes and read or set values, some of them per monitor name. The event loop and
 * both adapters are plain members, so they live exactly as long as the server object.
 */
#pragma once
// The process-wide server object: owns the main event loop and the two
// adapters that feed it.
#include "ItsviewLibServerApi.h"
#include "SECommunicationEvents.h"
#include "SEDeviceEvents.h"
#include "SEThreadMainEventHandler.h"

class SEServer : public ItsviewLibServerApi {
 public:
  SEServer();

  ItsviewServerCommunicationEvents* CommunicationEventsGet() override;
  bool Start(IkorvidApi* api, IkorvidApi2* api2, ItsviewLibServerEvents* events, uint64_t value1, uint64_t value2,
             const wchar_t* adapterName, bool flag) override;
  void Stop() override;
  void RaiseEvtPowerSuspended() override;
  void RaiseEvtPowerResumed() override;
  void DisplayCoordinatesUpdate(int32_t displayId, uint64_t reserved, _RECT desktop, int32_t rotation, _RECT image,
                                _RECT total, bool flag) override;
  void SettingsClear() override;
  uint32_t ConnectionLossDelayGet() override;
  void ConnectionLossDelaySet(uint32_t value) override;
  uint32_t ConnectionCloseDelayGet() override;
  void ConnectionCloseDelaySet(uint32_t value) override;
  bool FrameQuietTimeValid() override;
  void FrameQuietTimeSet(uint32_t value) override;
  uint64_t ReservedValueGet() override;
  void ReservedAction() override;
  void SettingsClear(const std::wstring& monitorName) override;
  int32_t CompressionQualityGet(const std::wstring& monitorName) override;
  void CompressionQualitySet(const std::wstring& monitorName, uint32_t value) override;
  void ReservedNotifyFirst() override;
  void ReservedNotifySecond() override;
  void DebugLevelSet(uint32_t apiLevel, uint32_t serverLevel, uint32_t imageLevel, PLTraceSink sink) override;
  void MainLoopHook() override;

  // Asks the event thread itself, so there is no second flag to keep in step with Start and Stop.
  bool IsRunning() { return m_ThreadMainEventHandler.IsRunning(); }

 private:
  // Keep this ahead of the adapters: members are built in declaration order and destroyed in
  // reverse, so the loop exists before the adapters do and outlasts them.
  SEThreadMainEventHandler m_ThreadMainEventHandler;
  SECommunicationEvents m_CommunicationEvents;
  SEDeviceEvents m_DeviceEvents;
};
