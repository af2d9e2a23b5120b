#pragma once
// The engine's single owner of what it plugs into the virtual display and
// input layer: the display adapter, one monitor per monitor name, a touch and
// a pen device per monitor, one shared keyboard and one shared mouse. Main
// event loop thread only.
#include <cstdint>
#include <string>

#include "ISEDeviceApiController.h"
#include "ISEDeviceLifetimeTargets.h"
#include "ISEThreadFrameProcessorDisplay.h"
#include "SEListDisplayMonitors.h"

class IkorvidApi;
class IkorvidApi2;
class ItvkitDeviceBase;
class SEDeviceInputMouse;
class SEDeviceInputTouch;
class SEDeviceInputPen;
class SEDeviceDisplayMonitor;

class SEDeviceApiController : public ISEDeviceApiController, public ISEDeviceLifetimeController {
 public:
  SEDeviceApiController(IkorvidApi* api, IkorvidApi2* api2,
                        SEThreadFrameProcessorDisplayCreator frameProcessorCreator = nullptr);
  ~SEDeviceApiController() override;
  SEDeviceApiController(const SEDeviceApiController&) = delete;
  SEDeviceApiController& operator=(const SEDeviceApiController&) = delete;

  // Display side.
  bool IsInitialized() override { return m_Initialized; }
  bool DisplayAdapterPlug(uint64_t value1, uint64_t value2, const std::wstring& adapterName, uint64_t value3,
                          bool fullHardwareId) override;
  bool DisplayMonitorPlug(const std::wstring& monitorName, ItsviewServerCommServiceDesktop* desktop,
                          SEListCommServicesDesktop* displayList, SEDeviceEvents* events, int32_t* error) override;
  bool DisplayMonitorResolutionsGet_(const std::wstring& monitorName, ItsviewServerCommServiceDesktop* desktop,
                                     SEMonitorResolutions* resolutions);
  bool DisplayMonitorUnplug(const std::wstring& monitorName) override;
  bool DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t* reserved, int32_t* serial,
                             int32_t* connectorIndex, bool* visible) override;
  void DisplayMonitorSectionAttach(const std::wstring& monitorName, const std::wstring& deviceIdentification) override;
  void DisplayMonitorSectionDetach(const std::wstring& monitorName) override;
  void DisplayCoordinatesSet(int32_t serial, uint64_t reserved, SEDisplayCoordinates coordinates) override;
  void Close() override;

  // Input side.
  bool TouchPlug(const std::wstring& monitorName) override;
  SEDeviceInputTouch* TouchFind_(const std::wstring& monitorName);
  void TouchUnplug(const std::wstring& monitorName) override;
  bool PenPlug(const std::wstring& monitorName) override;
  SEDeviceInputPen* PenFind_(const std::wstring& monitorName);
  void PenUnplug(const std::wstring& monitorName) override;
  bool TouchInputSend(SEInputDataTouch* data, const std::wstring& monitorName, bool emulate,
                      const SEDisplayMonitorSectionSettings* section) override;
  void MouseTouchEmulate_(SEInputDataTouch* data, const SEDisplayMonitorSectionSettings& section,
                          const SEDisplayCoordinates& coordinates);
  bool PenInputSend(const SEInputDataPen* pen, const std::wstring& monitorName,
                    const SEDisplayMonitorSectionSettings* section) override;
  bool KeyboardPlug() override;
  bool KeyboardIsPlugged() override;
  bool KeyboardUnplug() override;
  bool KeyboardInputSend(uint32_t code, int32_t scanCode, uint32_t flags, int32_t osType) override;
  bool MousePlug() override;
  bool MouseIsPlugged() override { return m_pDeviceMouse != nullptr; }
  bool MouseUnplug() override;
  bool MouseInputSend(const SEInputDataMouse* mouse) override;

 private:
  enum class UnplugKind { Generic, Hid, Mouse };
  bool Unplug_(ItvkitDeviceBase* device, UnplugKind kind);
  // The HID device of the kind whose GUID is the monitor name's.
  ItvkitDeviceBase* HidFind_(const std::wstring& monitorName, bool touch, const char* operation);
  template <class Device>
  bool HidPlug_(const std::wstring& monitorName, bool touch, const char* operation);
  int32_t DisconnectModeGet_();
  // The monitor when it is plugged and visible; otherwise null and the operation's line.
  SEDeviceDisplayMonitor* VisibleMonitorGet_(const std::wstring& monitorName, const char* operation);
  // Whether the found device takes input; otherwise the operation's line.
  template <class Device>
  bool DeviceStarted_(Device* device, const std::wstring& monitorName, const char* operation, const char* find);

  IkorvidApi* const m_pApiHighLevel;
  IkorvidApi2* const m_pApiHighLevel2;
  SEListDisplayMonitors m_ListDeviceDisplayMonitors;
  SEDeviceInputMouse* m_pDeviceMouse = nullptr;
  bool m_Initialized = false;
};
