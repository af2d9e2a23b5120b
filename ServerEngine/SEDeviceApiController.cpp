/*
 * Plugs virtual monitors, touch, pen, keyboard and mouse devices into two driver interfaces and
 * feeds viewer input to them. DisplayAdapterPlug has to succeed first, as it sets m_Initialized,
 * which the plug methods check. Monitors are kept in a list over the first interface; touch, pen
 * and keyboard devices are looked up in the second one, and only the mouse has a member pointer. A
 * touch or pen device belongs to a monitor through the GUID that the monitor's name spells. Input
 * is sent only once the device has started, and Close takes everything down in a fixed order.
 */
#include "SEDeviceApiController.h"

#include <algorithm>

#include "IkorvidApi.h"
#include "ItsviewLibServerEvents.h"
#include "ItsviewServerCommService.h"
#include "SEDeviceDisplayMonitor.h"
#include "SEDeviceInputs.h"
#include "SEDisplayMonitorConnectorEnumerator.h"
#include "SEDisplayMonitorSection.h"
#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEUtil.h"
#include "SEUtilStringToGuid.h"
#include "SEViewerMemoryBound.h"
#include "SISettingsDisplay.h"

namespace {

constexpr const wchar_t* kBusHardwareId = L"Root\\VID_HALCYONBRICK_PID_TESSAVIEW_VIRTUAL_BUS_0001";
constexpr const wchar_t* kBusName = L"tessaview virtual Bus";
// The short id below with a GUID and a backslash in front. DisplayAdapterPlug picks one of the two
// by fullHardwareId, so a changed device id has to be changed in both.
constexpr const wchar_t* kDisplayHardwareIdFull =
    L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}\\VID_HALCYONBRICK_PID_TESSAVIEW_VIRTUAL_DISPLAY_0003";
constexpr const wchar_t* kDisplayHardwareId = L"VID_HALCYONBRICK_PID_TESSAVIEW_VIRTUAL_DISPLAY_0003";

// Handed to the layer as it is; valid only during the call.
struct SEDisplayAdapterDescriptor {
  // The type is local to this file, so the layer sees it only as an untyped pointer. A change to
  // the order or size of the fields would compile and still be misread there.
  uint64_t value1;
  uint64_t value2;
  const wchar_t* displayHardwareId;
  const wchar_t* adapterName;
  uint64_t value3;
  const wchar_t* busName;
  bool fullHardwareId;
};

// What a viewer may ask for: anything else is refused before it reaches the
// layer (sizes are later multiplied into buffer sizes, and each viewer holds
// a few whole frames).
constexpr int64_t kResolutionSizeMin = 64;
// Keeps products small: 8192 x 8192 is 67,108,864 pixels, or 268,435,456 bytes at four bytes a
// pixel, which still fits 32 bits.
constexpr int64_t kResolutionSizeMax = 8192;

// Takes signed 64-bit values so that negative or huge figures are judged before they are narrowed.
// The order matters: the casts to unsigned run only once both sides are known to lie within 64 to
// 8192. For example, 3840 x 2160 at 60 passes the range tests and goes on to the frame-size bound,
// while 32 x 2160 stops at the first one. The frame rate has no upper limit here.
bool ResolutionValid(int64_t width, int64_t height, int64_t framesPerSecond) {
  return width >= kResolutionSizeMin && width <= kResolutionSizeMax && height >= kResolutionSizeMin &&
         height <= kResolutionSizeMax && framesPerSecond > 0 &&
         SEViewerFrameSizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
}

// The same limit that SECommunicationEvents::InputTouch applies when it fills the record; keep the
// two in step.
constexpr int32_t kTouchContactsMax = 8;

std::string Utf8(const std::wstring& text) { return SEUtilWideToUtf8(text.c_str()); }

}  // namespace

// Initializes only the second interface; the first waits for DisplayAdapterPlug. A failure is
// traced and the object is still constructed, so the caller gets no sign of it.
SEDeviceApiController::SEDeviceApiController(IkorvidApi* api, IkorvidApi2* api2,
                                             SEThreadFrameProcessorDisplayCreator frameProcessorCreator)
    : m_pApiHighLevel(api), m_pApiHighLevel2(api2), m_ListDeviceDisplayMonitors(std::move(frameProcessorCreator)) {
  if (!m_pApiHighLevel2->Initialize(0, 0, kBusHardwareId, kBusName, 0, SEUtilDebugLevelApiGet(),
                                    SEUtilDebugSinkGet()))
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::SEDeviceApiController m_pApiHighLevel2->Initialize failed!\n");
}

SEDeviceApiController::~SEDeviceApiController() = default;

// Gives the mode number that the monitor removal and disconnect calls take. It is asked for anew
// each time and not cached.
int32_t SEDeviceApiController::DisconnectModeGet_() { return m_pApiHighLevel->DisconnectModeGet() ? 2 : 0; }

bool SEDeviceApiController::DisplayAdapterPlug(uint64_t value1, uint64_t value2, const std::wstring& adapterName,
                                               uint64_t value3, bool fullHardwareId) {
  // The descriptor borrows the characters of adapterName and the constants, so the string must
  // stay unchanged until Initialize returns.
  const SEDisplayAdapterDescriptor descriptor{value1,
                                              value2,
                                              fullHardwareId ? kDisplayHardwareIdFull : kDisplayHardwareId,
                                              adapterName.c_str(),
                                              value3,
                                              kBusName,
                                              fullHardwareId};
  if (!m_pApiHighLevel->Initialize(0, SEUtilDebugLevelApiGet(), SEUtilDebugSinkGet(), &descriptor)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::DisplayAdapterPlug failed! m_pApiHighLevel->Initialize\n");
    // Undoes the Initialize from the constructor. m_Initialized is not touched on this path.
    m_pApiHighLevel2->Deinitialize();
    return false;
  }
  // DisplayMonitorPlug reads the same setting again on each call, while the enumerator keeps the
  // value it gets here.
  SEDisplayMonitorConnectorEnumerator::MonitorCountMaxSet(SISettingsDisplay::DisplayMonitorCountMaxGet());
  m_Initialized = true;
  return true;
}

// Plugs a monitor for a viewer, with the refusals ordered so that nothing is inserted until the
// adapter, the monitor limit and the resolutions have been checked. error must not be null: it is
// set to 0 first and to a bubble code on each refusal, so the caller can show why it failed.
bool SEDeviceApiController::DisplayMonitorPlug(const std::wstring& monitorName,
                                               ItsviewServerCommServiceDesktop* desktop,
                                               SEListCommServicesDesktop* displayList, SEDeviceEvents* events,
                                               int32_t* error) {
  *error = 0;
  if (!m_Initialized) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::DisplayMonitorPlug failed! Api is not initialized...\n");
    *error = SE_GUI_BUBBLE_ADAPTER_PLUG_FAILED;
    return false;
  }
  // With a maximum of 4, four listed monitors already refuse the next one. The count comes from
  // the list and the layer, not from a counter kept here.
  if (m_ListDeviceDisplayMonitors.CountItemsGet(m_pApiHighLevel) >= SISettingsDisplay::DisplayMonitorCountMaxGet()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::DisplayMonitorPlug failed! Reached max monitor count\n");
    *error = SE_GUI_BUBBLE_MONITOR_LIMIT;
    return false;
  }
  SEMonitorResolutions resolutions;
  if (!DisplayMonitorResolutionsGet_(monitorName, desktop, &resolutions)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::DisplayMonitorPlug failed! DisplayMonitorResolutionsGet_\n");
    *error = SE_GUI_BUBBLE_MONITOR_PLUG_FAILED;
    return false;
  }
  if (!m_ListDeviceDisplayMonitors.Insert(m_pApiHighLevel, monitorName, displayList, events, false, resolutions,
                                          false)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::DisplayMonitorPlug failed! m_ListDeviceDisplayMonitors.Insert\n");
    *error = SE_GUI_BUBBLE_MONITOR_PLUG_FAILED;
    return false;
  }
  return true;
}

// Collects the modes the new monitor will offer. A monitor named after the viewer's device,
// compared without regard to case, takes the viewer's own list; another name is a video-wall
// section and gets a single mode from the settings.
bool SEDeviceApiController::DisplayMonitorResolutionsGet_(const std::wstring& monitorName,
                                                          ItsviewServerCommServiceDesktop* desktop,
                                                          SEMonitorResolutions* resolutions) {
  const std::wstring& identification = desktop->CommonGet()->DeviceIdentificationGet();
  const bool own =
      SEUtilStringEqualNoCase(monitorName.c_str(), monitorName.size(), identification.c_str(), identification.size());
  // The viewer's own list, or for a video-wall section the stored per-monitor mode.
  const int64_t reported = own ? desktop->ResolutionCountGet() : 1;
  // Clamped while still signed: -1 becomes 0 and is refused below, whereas cast directly it would
  // turn into a huge count. A list longer than kCountMax is cut to its first entries, which keeps
  // the writes inside the arrays.
  const uint32_t count = static_cast<uint32_t>(std::clamp<int64_t>(reported, 0, SEMonitorResolutions::kCountMax));
  bool valid = count != 0;
  for (uint32_t i = 0; valid && i < count; ++i) {
    // Without a stored mode a section falls back to 3840 x 2160 at 60 frames per second.
    const int64_t width = own ? desktop->ResolutionWidthGet(i) : SISettingsDisplay::MonitorWidthGet(monitorName, 3840);
    const int64_t height =
        own ? desktop->ResolutionHeightGet(i) : SISettingsDisplay::MonitorHeightGet(monitorName, 2160);
    const int64_t framesPerSecond =
        own ? desktop->FramesPerSecondGet() : SISettingsDisplay::MonitorFramesPerSecGet(monitorName, 60);
    // One invalid entry refuses the whole list and ends the loop. Its narrowed values are still
    // written below, but the function then returns false and DisplayMonitorPlug drops the
    // structure.
    valid = ResolutionValid(width, height, framesPerSecond);
    resolutions->widths[i] = static_cast<uint32_t>(width);
    resolutions->heights[i] = static_cast<uint32_t>(height);
    resolutions->framesPerSecond = static_cast<uint32_t>(framesPerSecond);
  }
  if (!valid) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::DisplayMonitorResolutionsGet_ failed! resolutions invalid\n");
    return false;
  }
  // Set last, so a count is stored only when all the entries it covers have passed.
  resolutions->count = count;
  return true;
}

// False means that no monitor has this name. True means one was found and handed to the list for
// removal.
bool SEDeviceApiController::DisplayMonitorUnplug(const std::wstring& monitorName) {
  SEDeviceDisplayMonitor* monitor =
      m_ListDeviceDisplayMonitors.DisplayMonitorFind(m_pApiHighLevel, monitorName, nullptr, nullptr, nullptr);
  if (!monitor) return false;
  m_ListDeviceDisplayMonitors.DisplayMonitorRemove(m_pApiHighLevel, monitor, DisconnectModeGet_(), true);
  return true;
}

bool SEDeviceApiController::DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t* reserved, int32_t* serial,
                                                  int32_t* connectorIndex, bool* visible) {
  // Collected in locals first, so a monitor that is not found leaves the caller's variables as
  // they were. Each of the output pointers may be null.
  uint64_t foundReserved = 0;
  int32_t foundSerial = 0, foundConnectorIndex = 0;
  SEDeviceDisplayMonitor* monitor = m_ListDeviceDisplayMonitors.DisplayMonitorFind(
      m_pApiHighLevel, monitorName, &foundReserved, &foundSerial, &foundConnectorIndex);
  if (!monitor) return false;
  if (reserved) *reserved = foundReserved;
  if (serial) *serial = foundSerial;
  if (connectorIndex) *connectorIndex = foundConnectorIndex;
  if (visible) *visible = monitor->IsVisible();
  return true;
}

void SEDeviceApiController::DisplayMonitorSectionAttach(const std::wstring& monitorName,
                                                        const std::wstring& deviceIdentification) {
  // A name without a monitor is ignored without a trace, and DisplayMonitorSectionDetach does the
  // same.
  if (SEDeviceDisplayMonitor* monitor =
          m_ListDeviceDisplayMonitors.DisplayMonitorFind(m_pApiHighLevel, monitorName, nullptr, nullptr, nullptr))
    monitor->SectionAttach(deviceIdentification);
}

void SEDeviceApiController::DisplayMonitorSectionDetach(const std::wstring& monitorName) {
  if (SEDeviceDisplayMonitor* monitor =
          m_ListDeviceDisplayMonitors.DisplayMonitorFind(m_pApiHighLevel, monitorName, nullptr, nullptr, nullptr))
    monitor->SectionDetach();
}

// Walks the layer's monitors by index until it returns null and sets the coordinates on the first
// one where both serial and reserved value match. These are the two values DisplayMonitorInfoGet
// reports for a name. Without a match nothing changes.
void SEDeviceApiController::DisplayCoordinatesSet(int32_t serial, uint64_t reserved, SEDisplayCoordinates coordinates) {
  for (uint32_t index = 0;; ++index) {
    int32_t connectorIndex = 0, monitorSerial = 0;
    uint64_t monitorReserved = 0;
    // The cast relies on the layer holding only monitors that were created as
    // SEDeviceDisplayMonitor.
    auto* monitor = static_cast<SEDeviceDisplayMonitor*>(
        m_pApiHighLevel->DisplayMonitorGet(index, &connectorIndex, &monitorSerial, &monitorReserved));
    if (!monitor) return;
    if (monitorSerial == serial && monitorReserved == reserved) {
      monitor->DisplayCoordinatesSet(coordinates);
      return;
    }
  }
}

// Takes everything down: devices first, then the monitors, then the interfaces they depend on.
// Clearing m_Initialized last makes the plug methods refuse until DisplayAdapterPlug succeeds
// again.
void SEDeviceApiController::Close() {
  // Index 0 is asked for each time because an unplugged device leaves the list and the next one
  // moves up. Stopping at the first refusal is essential: the same device would otherwise come
  // back at index 0 forever.
  while (ItvkitDeviceBase* device = m_pApiHighLevel2->DeviceGet(0, true, true, true, true, true))
    if (!Unplug_(device, UnplugKind::Generic)) break;
  while (ItvkitDeviceBase* device = m_pApiHighLevel2->DeviceHidGet(0, true, true, true))
    if (!Unplug_(device, UnplugKind::Hid)) break;
  // Without a mouse Unplug_ merely traces and returns false. The pointer is cleared only after
  // success, when the object has been deleted.
  if (Unplug_(m_pDeviceMouse, UnplugKind::Mouse)) m_pDeviceMouse = nullptr;
  // Read before Deinitialize, since the same mode is needed again for the disconnect call after
  // it.
  const int32_t mode = DisconnectModeGet_();
  m_ListDeviceDisplayMonitors.RemoveAll(m_pApiHighLevel, mode);
  m_pApiHighLevel->Deinitialize();
  m_pApiHighLevel->DisplayMonitorDisconnectAll(mode);
  m_pApiHighLevel2->Deinitialize();
  m_Initialized = false;
}

// Unplugs a device and deletes it on success, so the caller must not use its pointer afterwards.
// On refusal the object stays alive, because the layer may still refer to it.
bool SEDeviceApiController::Unplug_(ItvkitDeviceBase* device, UnplugKind kind) {
  if (!device) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::Unplug_ failed! nullptr == pDevice\n");
    return false;
  }
  bool unplugged = false;
  // The kind must match the way the device was plugged, as each has its own call in the layer.
  switch (kind) {
    case UnplugKind::Generic:
      unplugged = m_pApiHighLevel2->DeviceUnplug(device);
      break;
    case UnplugKind::Hid:
      unplugged = m_pApiHighLevel2->DeviceHidUnplug(device);
      break;
    case UnplugKind::Mouse:
      unplugged = m_pApiHighLevel2->DeviceMouseUnplug(device);
      break;
  }
  if (!unplugged) {
    // Prints the sixteen GUID bytes in storage order, grouped 4-2-2-2-6.
    const PLGuid g = device->DeviceGuidGet();
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::Unplug_ failed! m_pApiHighLevel2->DeviceHidUnplug "
                     L"{%02hhX%02hhX%02hhX%02hhX-%02hhX%02hhX-%02hhX%02hhX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%"
                     L"02hhX}\n",
                     g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                     g[15]);
    return false;
  }
  delete device;
  return true;
}

// Finds the touch or pen device whose GUID is spelled by the monitor name; HidPlug_ creates
// devices with that same GUID. A name that is no GUID, or one without a device, gives null and a
// trace. The result still belongs to the layer's list.
ItvkitDeviceBase* SEDeviceApiController::HidFind_(const std::wstring& monitorName, bool touch, const char* operation) {
  PLGuid guid{};
  if (!SEUtilStringToGuid(monitorName.c_str(), guid)) {
    if (touch)
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::TouchFind_ failed! SEUtilStringToGuid\n");
    else
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEControllerInput::PenFind failed! SEUtilStringToGuid\n");
    return nullptr;
  }
  for (uint32_t index = 0;; ++index) {
    // The three flags select touch, pen and keyboard, so exactly one kind is listed here and the
    // casts in TouchFind_ and PenFind_ hold.
    ItvkitDeviceBase* device = m_pApiHighLevel2->DeviceHidGet(index, touch, !touch, false);
    if (!device) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! %s\n", operation,
                       Utf8(monitorName).c_str());
      return nullptr;
    }
    if (device->DeviceGuidGet() == guid) return device;
  }
}

SEDeviceInputTouch* SEDeviceApiController::TouchFind_(const std::wstring& monitorName) {
  return static_cast<SEDeviceInputTouch*>(HidFind_(monitorName, true, "TouchFind_"));
}

SEDeviceInputPen* SEDeviceApiController::PenFind_(const std::wstring& monitorName) {
  return static_cast<SEDeviceInputPen*>(HidFind_(monitorName, false, "PenFind_"));
}

// Plugs the touch or pen device of a monitor. Device must fit the touch argument, since later
// lookups choose their cast by that flag alone.
template <class Device>
bool SEDeviceApiController::HidPlug_(const std::wstring& monitorName, bool touch, const char* operation) {
  if (!m_Initialized) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! Api is not initialized...\n", operation);
    return false;
  }
  // An already plugged device counts as success, so a repeated call adds no second one. The lookup
  // traces a miss, so a normal first plug also leaves a find failure in the trace.
  if (HidFind_(monitorName, touch, touch ? "TouchFind_" : "PenFind_")) return true;
  PLGuid guid{};
  if (!SEUtilStringToGuid(monitorName.c_str(), guid)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! SEUtilStringToGuid\n", operation);
    return false;
  }
  // Once plugged, no pointer is kept here: HidFind_ gets the device back from the layer and
  // Unplug_ deletes it. A refused device never entered the list and is deleted at once.
  auto* device = new Device(guid);
  if (!m_pApiHighLevel2->DeviceHidPlug(device)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! pApiHighLevel->DeviceHidPlug %s\n",
                     operation, Utf8(monitorName).c_str());
    delete device;
    return false;
  }
  return true;
}

bool SEDeviceApiController::TouchPlug(const std::wstring& monitorName) {
  return HidPlug_<SEDeviceInputTouch>(monitorName, true, "TouchPlug");
}

bool SEDeviceApiController::PenPlug(const std::wstring& monitorName) {
  return HidPlug_<SEDeviceInputPen>(monitorName, false, "PenPlug");
}

void SEDeviceApiController::TouchUnplug(const std::wstring& monitorName) {
  // An unknown device has already been traced by the lookup, and a refused unplug by Unplug_, so
  // nothing is reported back.
  if (SEDeviceInputTouch* device = TouchFind_(monitorName)) Unplug_(device, UnplugKind::Hid);
}

void SEDeviceApiController::PenUnplug(const std::wstring& monitorName) {
  if (SEDeviceInputPen* device = PenFind_(monitorName)) Unplug_(device, UnplugKind::Hid);
}

// Gives the monitor only while it is attached to the desktop, because input is mapped through its
// display coordinates. Both refusals are traced under the caller's operation name.
SEDeviceDisplayMonitor* SEDeviceApiController::VisibleMonitorGet_(const std::wstring& monitorName,
                                                                  const char* operation) {
  SEDeviceDisplayMonitor* monitor =
      m_ListDeviceDisplayMonitors.DisplayMonitorFind(m_pApiHighLevel, monitorName, nullptr, nullptr, nullptr);
  if (!monitor) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::%s failed! m_ListDeviceDisplayMonitors.DisplayMonitorFind\n", operation);
    return nullptr;
  }
  if (!monitor->IsVisible()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! Display monitor is not attached %s\n",
                     operation, Utf8(monitorName).c_str());
    return nullptr;
  }
  return monitor;
}

// Accepts null, so a lookup result can be passed straight in. A plugged device is not yet a
// started one: Windows brings it up on its own time, and input sent before that is refused here.
template <class Device>
bool SEDeviceApiController::DeviceStarted_(Device* device, const std::wstring& monitorName, const char* operation,
                                           const char* find) {
  if (!device) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! %s %s\n", operation, find,
                     Utf8(monitorName).c_str());
    return false;
  }
  if (device->PnpStateGet() != PNPSTATE_STARTED) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::%s failed! !PNPSTATE_STARTED %s\n", operation,
                     Utf8(monitorName).c_str());
    return false;
  }
  return true;
}

// Sends a touch message to the monitor's touch device, or to the mouse when emulate is set. The
// data is changed on the way, so the same record must not be sent twice.
bool SEDeviceApiController::TouchInputSend(SEInputDataTouch* data, const std::wstring& monitorName, bool emulate,
                                           const SEDisplayMonitorSectionSettings* sectionIn) {
  // Copied so that a null section can be replaced by default settings and the code below needs no
  // null checks.
  const SEDisplayMonitorSectionSettings section = sectionIn ? *sectionIn : SEDisplayMonitorSectionSettings{};
  // A contact count of 0 or more than a touch message carries, or a client
  // surface without size, cannot be mapped.
  if (data->CountGet() < 1 || data->CountGet() > kTouchContactsMax || data->ClientWidthGet() <= 0 ||
      data->ClientHeightGet() <= 0) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::TouchInputSend failed! Invalid touch data %d %dx%d\n",
                     data->CountGet(), data->ClientWidthGet(), data->ClientHeightGet());
    return false;
  }
  SEDeviceDisplayMonitor* monitor = VisibleMonitorGet_(monitorName, "TouchInputSend");
  if (!monitor) return false;
  const SEDisplayCoordinates coordinates = monitor->DisplayCoordinatesGet();
  // Has to branch off before the transform below: the emulation transforms absolute contacts
  // itself and leaves relative ones as they are. True here means handed over; the emulation
  // reports its own refusals only in the trace.
  if (emulate) {
    MouseTouchEmulate_(data, section, coordinates);
    return true;
  }
  // Rewrites the contacts inside the record, so Get below returns them already mapped to the
  // section and the monitor.
  data->CoordinatesTransform(section, coordinates);
  uint32_t count = 0;
  SEInputContact* contacts = nullptr;
  if (!data->Get(&count, &contacts)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::TouchInputSend failed! pData->Get\n");
    return false;
  }
  SEDeviceInputTouch* device = TouchFind_(monitorName);
  if (!DeviceStarted_(device, monitorName, "TouchInputSend", "TouchFind")) return false;
  return device->InputSend(static_cast<int32_t>(count), contacts, data->TimestampGet(),
                           static_cast<uint32_t>(section.Width), static_cast<uint32_t>(section.Height),
                           data->ClientWidthGet(), data->ClientHeightGet(), coordinates);
}

// Drives the mouse from the first contact alone; further contacts are ignored. The contact decides
// between absolute positions, which are mapped to the monitor, and relative movement, which is
// passed on unmapped.
void SEDeviceApiController::MouseTouchEmulate_(SEInputDataTouch* data, const SEDisplayMonitorSectionSettings& section,
                                               const SEDisplayCoordinates& coordinates) {
  if (!m_pDeviceMouse) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::MouseTouchEmulate_ failed! nullptr == m_pDeviceMouse\n");
    return;
  }
  if (m_pDeviceMouse->PnpStateGet() != PNPSTATE_STARTED) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MouseTouchEmulate_ failed! !PNPSTATE_STARTED\n");
    return;
  }
  SEInputContact contact;
  bool outOfBounds = false;
  if (data->FirstContactAbsolute()) {
    const int32_t clientWidth = data->ClientWidthGet();
    const int32_t clientHeight = data->ClientHeightGet();
    data->CoordinatesTransform(section, coordinates);
    if (!data->ContactGet(0, &contact, &outOfBounds)) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MouseTouchEmulate_ failed! pData->Get (absolute)\n");
      return;
    }
    // A position outside the bounds is dropped and not moved to the edge. The relative path below
    // does not look at this flag.
    if (outOfBounds) {
      SEUtilDebugTrace(SE_TRACE_FAILURE,
                       L"SEDeviceApiController::MouseTouchEmulate_ failed! Absolute mouse Input Out of Bounds\n");
      return;
    }
    // Only the low 16 bits of the flags reach the mouse: 0x00012004 would arrive as 0x2004.
    m_pDeviceMouse->AbsoluteMouseTouchSend(contact.x, contact.y, static_cast<uint16_t>(contact.flags & 0xFFFF),
                                           data->TimestampGet(), static_cast<uint32_t>(section.Width),
                                           static_cast<uint32_t>(section.Height), coordinates, clientWidth,
                                           clientHeight);
    return;
  }
  if (!data->ContactGet(0, &contact, &outOfBounds)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MouseTouchEmulate_ failed! pData->Get (relative)\n");
    return;
  }
  // No section, monitor or client size is passed, because a movement needs no mapping to a
  // surface.
  m_pDeviceMouse->RelativeMouseTouchSend(contact.x, contact.y, static_cast<uint16_t>(contact.flags & 0xFFFF),
                                         data->TimestampGet());
}

// Sends one pen sample to the monitor's pen device. Unlike touch data the record is not changed:
// the position goes to the device together with the section size, client size and display
// coordinates. A null section means default settings.
bool SEDeviceApiController::PenInputSend(const SEInputDataPen* pen, const std::wstring& monitorName,
                                         const SEDisplayMonitorSectionSettings* sectionIn) {
  const SEDisplayMonitorSectionSettings section = sectionIn ? *sectionIn : SEDisplayMonitorSectionSettings{};
  SEDeviceDisplayMonitor* monitor = VisibleMonitorGet_(monitorName, "PenInputSend");
  if (!monitor) return false;
  SEDeviceInputPen* device = PenFind_(monitorName);
  if (!DeviceStarted_(device, monitorName, "PenInputSend", "PenFind")) return false;
  // Barrel button comes before eraser and pressure before the tilts, unlike the order in which
  // SECommunicationEvents::InputPen fills the record. Neighbours share a type, so a swap would
  // compile unnoticed.
  return device->InputSend(pen->m_InContact != 0, pen->m_BarrelButton != 0, pen->m_Eraser != 0, pen->m_InRange != 0,
                           static_cast<uint32_t>(section.Width), static_cast<uint32_t>(section.Height),
                           pen->m_ClientWidth, pen->m_ClientHeight, monitor->DisplayCoordinatesGet(), pen->m_X,
                           pen->m_Y, pen->m_Pressure, pen->m_Tilt1, pen->m_Tilt2);
}

// Does not look for an existing keyboard; KeyboardIsPlugged answers that. After success the
// layer's list holds the only pointer to the device.
bool SEDeviceApiController::KeyboardPlug() {
  if (!m_Initialized) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::KeyboardPlug failed! Api is not initialized...\n");
    return false;
  }
  auto* device = new SEDeviceInputKeyboard();
  if (!m_pApiHighLevel2->DeviceHidPlug(device)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::KeyboardPlug failed! m_pApiHighLevel2->DeviceHidPlug\n");
    delete device;
    return false;
  }
  return true;
}

bool SEDeviceApiController::KeyboardIsPlugged() {
  return m_pApiHighLevel2->DeviceHidGet(0, false, false, true) != nullptr;
}

// True says that a keyboard was found, whatever the layer then answered to the unplug.
bool SEDeviceApiController::KeyboardUnplug() {
  ItvkitDeviceBase* device = m_pApiHighLevel2->DeviceHidGet(0, false, false, true);
  if (!device) return false;
  Unplug_(device, UnplugKind::Hid);
  return true;
}

// Sends a key event to the first keyboard in the layer's list. It needs a started device and a
// scan code other than 0, even when code is set.
bool SEDeviceApiController::KeyboardInputSend(uint32_t code, int32_t scanCode, uint32_t flags, int32_t osType) {
  auto* device = static_cast<SEDeviceInputKeyboard*>(m_pApiHighLevel2->DeviceHidGet(0, false, false, true));
  if (!device) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEDeviceApiController::KeyboardInputSend failed! Missing device OR OS is not Windows 10 (or "
                     L"above) OR missing manifest file of supported OS versions\n");
    return false;
  }
  if (device->PnpStateGet() != PNPSTATE_STARTED) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::KeyboardInputSend failed! !PNPSTATE_STARTED\n");
    return false;
  }
  if (scanCode == 0) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::KeyboardInputSend failed! 0 ScanCode\n");
    return false;
  }
  // Android viewers flag a whole key stroke with bit 15: press, then release.
  constexpr int32_t kOsTypeAndroid = 3;
  // Example for an Android viewer with flags 0x8001: bit 15 makes it a stroke and is cleared, so
  // the device gets 0x0001 and then 0x0003, the same key with the key-up bit added. With another
  // OS type 0x8001 goes out once, unchanged.
  constexpr uint32_t kFlagStroke = 0x8000;
  constexpr uint32_t kFlagKeyUp = 2;
  const bool stroke = osType == kOsTypeAndroid && (flags & kFlagStroke) != 0;
  // Cleared only after stroke was worked out from it; the other way round no release would ever
  // follow.
  if (osType == kOsTypeAndroid) flags &= ~kFlagStroke;
  device->InputSend(code, scanCode, flags);
  if (stroke) device->InputSend(code, scanCode, flags | kFlagKeyUp);
  return true;
}

// Only one mouse can exist, and a second call is refused, whereas TouchPlug and PenPlug report
// success for a device that is already there.
bool SEDeviceApiController::MousePlug() {
  if (!m_Initialized) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MousePlug failed! Api is not initialized...\n");
    return false;
  }
  if (m_pDeviceMouse) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MousePlug failed! Already plugged...\n");
    return false;
  }
  m_pDeviceMouse = new SEDeviceInputMouse();
  if (!m_pApiHighLevel2->DeviceMousePlug(m_pDeviceMouse)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MousePlug failed! m_pApiHighLevel2->DeviceMousePlug\n");
    delete m_pDeviceMouse;
    // The other methods take a non-null pointer as a plugged mouse, so it must not survive the
    // delete.
    m_pDeviceMouse = nullptr;
    return false;
  }
  return true;
}

// False means there was no mouse. After true the pointer is null, so MousePlug can be called
// again.
bool SEDeviceApiController::MouseUnplug() {
  if (!m_pDeviceMouse) return false;
  // A mouse the layer would not unplug is dropped all the same.
  Unplug_(m_pDeviceMouse, UnplugKind::Mouse);
  m_pDeviceMouse = nullptr;
  return true;
}

bool SEDeviceApiController::MouseInputSend(const SEInputDataMouse* mouse) {
  if (!m_pDeviceMouse) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MouseInputSend failed! nullptr == m_pDeviceMouse\n");
    return false;
  }
  if (m_pDeviceMouse->PnpStateGet() != PNPSTATE_STARTED) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceApiController::MouseInputSend failed! !PNPSTATE_STARTED\n");
    return false;
  }
  // Flags, wheel and extra are cut to their low 16 bits, which keeps negative values as two's
  // complement: a wheel of -120 becomes 0xFF88, or 65416. The movement stays at full width. Flags
  // go before the wheel here, the reverse of their order in the record.
  m_pDeviceMouse->InputSend(mouse->m_Dx, mouse->m_Dy, static_cast<uint16_t>(mouse->m_Flags & 0xFFFF),
                            static_cast<uint16_t>(mouse->m_Wheel & 0xFFFF),
                            static_cast<uint16_t>(mouse->m_Extra & 0xFFFF));
  return true;
}
