#pragma once
// The virtual device controller as the main loop drives it: per-monitor touch
// and pen devices, input delivery, monitor look-ups and sections, placement
// updates and the final close.
#include <cstdint>
#include <string>

#include "SEDisplayCoordinates.h"

class SEInputDataTouch;
struct SEInputDataPen;
struct SEInputDataMouse;
struct SEDisplayMonitorSectionSettings;

class ISEDeviceApiController {
 public:
  virtual ~ISEDeviceApiController() = default;

  virtual bool TouchPlug(const std::wstring& monitorName) = 0;
  virtual bool PenPlug(const std::wstring& monitorName) = 0;
  virtual void TouchUnplug(const std::wstring& monitorName) = 0;
  virtual void PenUnplug(const std::wstring& monitorName) = 0;
  // Outs may be null and are written only when the monitor is found.
  virtual bool DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t* reserved, int32_t* serial,
                                     int32_t* connectorIndex, bool* visible) = 0;
  // section: the viewer's section settings (never dereferenced by the loop).
  virtual bool TouchInputSend(SEInputDataTouch* data, const std::wstring& monitorName, bool emulate,
                              const SEDisplayMonitorSectionSettings* section) = 0;
  virtual bool PenInputSend(const SEInputDataPen* pen, const std::wstring& monitorName,
                            const SEDisplayMonitorSectionSettings* section) = 0;
  virtual bool KeyboardInputSend(uint32_t code, int32_t scanCode, uint32_t flags, int32_t osType) = 0;
  virtual bool MouseInputSend(const SEInputDataMouse* mouse) = 0;
  virtual void DisplayMonitorSectionAttach(const std::wstring& monitorName,
                                           const std::wstring& deviceIdentification) = 0;
  virtual void DisplayMonitorSectionDetach(const std::wstring& monitorName) = 0;
  virtual void DisplayCoordinatesSet(int32_t serial, uint64_t reserved, SEDisplayCoordinates coordinates) = 0;
  virtual void Close() = 0;
};
