/*
 * Keeps the plugged input devices and tells them when they start and stop. Touch, pen and keyboard
 * devices go into one list per type, while the mouse has a single slot of its own. Plugging checks
 * the device, records it, gives it a data sink and only then reports it started. Unplugging
 * releases the input still held for that device type before the device hears that it was removed.
 */
#include "ALApiHighLevel2.h"

#include "ALAppleInputRelease.h"
#include "ALUtilDebugTrace.h"

bool ALApiHighLevel2::Initialize(uint32_t, uint32_t, const wchar_t*, const wchar_t*, uint32_t, uint32_t traceLevel,
                                 PLTraceSink sink) {
  ALUtilDebugLevelSet(traceLevel, sink);
  return true;
}

// Returns null for every other type, the mouse included; plug and unplug rely on that to reject
// such devices.
ALListDevices* ALApiHighLevel2::ListHidGet_(int32_t deviceType) {
  switch (deviceType) {
    case DEVICETYPE_TOUCH: return &m_ListTouch;
    case DEVICETYPE_PEN: return &m_ListPen;
    case DEVICETYPE_KEYBOARD: return &m_ListKeyboard;
    default: return nullptr;
  }
}

bool ALApiHighLevel2::DeviceHidPlug(ItvkitDeviceBase* device) {
  if (!device) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceHidPlug failed! nullptr == pDevice\n");
    return false;
  }
  // Walks all three lists as one sequence, so an instance is refused whichever list holds it. The
  // loop ends at the null that DeviceHidGet returns past the last device.
  for (uint32_t i = 0;; ++i) {
    ItvkitDeviceBase* listed = DeviceHidGet(i, true, true, true);
    if (!listed) break;
    if (listed == device) {
      ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceHidPlug failed! Existing device instance found...\n");
      return false;
    }
  }
  const int32_t type = device->DeviceTypeGet();
  ALListDevices* list = ListHidGet_(type);
  if (!list) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceHidPlug failed! Invalid device type %d\n", type);
    return false;
  }
  list->Insert(device);
  // The sink must be set before the started notice, so that a device reacting to the notice
  // already has somewhere to send its reports.
  device->DataSinkSet(static_cast<ItvkitDeviceInputDataSink*>(&m_InputDataSink));
  device->OnPnpStateChange(PNPSTATE_STARTED, 0);
  return true;
}

bool ALApiHighLevel2::DeviceHidUnplug(ItvkitDeviceBase* device) {
  if (!device) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceHidUnplug failed! nullptr == pDevice\n");
    return false;
  }
  const int32_t type = device->DeviceTypeGet();
  ALListDevices* list = ListHidGet_(type);
  if (!list) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALBus2ChildDevices::ListHidGet_ failed! Invalid device type %d\n", type);
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceHidUnplug failed! ListHidGet_\n");
    return false;
  }
  // The entry is found by the device's GUID, not by its pointer. If nothing is removed, no input
  // is released and the device gets no state change.
  if (!list->Remove(device->DeviceGuidGet())) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceHidUnplug failed! pListDevices->Remove\n");
    return false;
  }
  // A viewer that left mid-gesture must not leave keys, buttons or the pen held.
  ALAppleInputDeviceUnplugRelease(type);
  device->OnPnpStateChange(PNPSTATE_REMOVED, 0);
  return true;
}

// Treats the selected lists as joined in the order touch, pen, keyboard. With two touch devices,
// one pen and one keyboard, index 2 is the pen; with pen deselected, index 2 is the keyboard.
// Returns null past the end.
ItvkitDeviceBase* ALApiHighLevel2::DeviceHidGet(uint32_t index, bool touch, bool pen, bool keyboard) {
  uint32_t before = 0;
  for (auto [selected, list] : {std::pair{touch, &m_ListTouch}, std::pair{pen, &m_ListPen},
                                std::pair{keyboard, &m_ListKeyboard}}) {
    if (!selected) continue;
    const uint32_t count = static_cast<uint32_t>(list->Count());
    if (index < before + count) return list->Get(index - before);
    before += count;
  }
  return nullptr;
}

bool ALApiHighLevel2::DeviceMousePlug(ItvkitDeviceBase* device) {
  if (!device) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceMousePlug failed! nullptr == pDevice\n");
    return false;
  }
  // Only one mouse fits, so the current one must be unplugged before another can be plugged.
  if (m_pDeviceMouse) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceMousePlug failed! Existing device instance found...\n");
    return false;
  }
  const int32_t type = device->DeviceTypeGet();
  if (type != DEVICETYPE_MOUSE) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceMousePlug failed! Invalid device type %d\n", type);
    return false;
  }
  m_pDeviceMouse = device;
  device->DataSinkSet(static_cast<ItvkitDeviceMouseDataSink*>(&m_MouseDataSink));
  device->OnPnpStateChange(PNPSTATE_STARTED, 0);
  return true;
}

bool ALApiHighLevel2::DeviceMouseUnplug(ItvkitDeviceBase* device) {
  // Only the mouse now in the slot can be unplugged; another instance is refused and the slot
  // stays as it is.
  if (!device || device != m_pDeviceMouse) {
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"ALApiHighLevel2::DeviceMouseUnplug failed! nullptr == pDevice\n");
    return false;
  }
  ALAppleInputDeviceUnplugRelease(DEVICETYPE_MOUSE);
  device->OnPnpStateChange(PNPSTATE_REMOVED, 0);
  m_pDeviceMouse = nullptr;
  return true;
}

IkorvidApi2* korvidApi2Get() {
  static ALApiHighLevel2 api;
  return &api;
}
