/*
 * Imitates the driver kit in memory. Each API object writes its calls as texts, keeps a list of
 * what is connected or plugged, and calls back into monitors and devices directly on the caller's
 * thread. Plugged devices receive a sink owned by the API object, and what they write to it lands
 * in the sink's own list, separate from the API's. Result flags let a test make connects, plugs
 * and unplugs fail; the attempt is still recorded.
 */
#include "FakeKorvidApi.h"

#include <algorithm>
#include <sstream>

#include "SEUtil.h"

namespace {

std::string RectText(const _RECT& r) {
  std::ostringstream out;
  out << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  return out.str();
}

// Only the first element goes into the text, so test GUIDs must differ there to be told apart.
std::string GuidFirst(const PLGuid& guid) { return std::to_string(guid[0]); }

}  // namespace

void FakeInputSink::GeometrySet(int32_t rotation, _RECT desktop, _RECT source, _RECT target, int32_t clientWidth,
                                int32_t clientHeight) {
  std::ostringstream out;
  out << "Geometry(" << rotation << ",[" << RectText(desktop) << "],[" << RectText(source) << "],[" << RectText(target)
      << "]," << clientWidth << "x" << clientHeight << ")";
  calls.push_back(out.str());
}

bool FakeInputSink::TouchContactsWrite(const PLGuid& guid, uint8_t count, const HidTouchContact* contacts,
                                       uint32_t timestampMs, uint32_t displayWidth, uint32_t displayHeight) {
  // The contacts are copied, since the caller's array may be gone when the test looks. Each call
  // replaces the earlier contacts, and a count of 0 leaves the list empty.
  lastContacts.assign(contacts, contacts + count);
  std::ostringstream out;
  // Without the cast the uint8_t count would be streamed as a character, not a number.
  out << "Touch(" << GuidFirst(guid) << "," << static_cast<int>(count) << "," << timestampMs << "," << displayWidth
      << "x" << displayHeight << ")";
  calls.push_back(out.str());
  return result;
}

bool FakeInputSink::PenInputWrite(const PLGuid& guid, bool inContact, bool barrelButton, bool eraser, bool inRange,
                                  uint32_t displayWidth, uint32_t displayHeight, float x, float y, float pressure,
                                  float, float) {
  std::ostringstream out;
  // The four flags print as digits without separators: contact and in range without barrel button
  // or eraser gives "1001". The last two float arguments are left out of the text.
  out << "Pen(" << GuidFirst(guid) << "," << inContact << barrelButton << eraser << inRange << "," << displayWidth
      << "x" << displayHeight << "," << x << "," << y << "," << pressure << ")";
  calls.push_back(out.str());
  return result;
}

bool FakeInputSink::KeyboardInputWrite(const PLGuid& guid, uint16_t virtualKey, int32_t scanCode, uint32_t flags) {
  std::ostringstream out;
  // A write for virtual key 65, scan code 30 and flags 0 on a GUID starting with 5 reads
  // "Key(5,65,30,0)".
  out << "Key(" << GuidFirst(guid) << "," << virtualKey << "," << scanCode << "," << flags << ")";
  calls.push_back(out.str());
  // The write is recorded even when result is false, so a test can see failed attempts too.
  return result;
}

// Only the fact of the call is kept, none of its values.
void FakeMouseSink::GeometrySetOrigin(int32_t, int32_t, int32_t, _RECT, ALPoint) { calls.push_back("GeometryOrigin"); }

void FakeMouseSink::GeometrySet(int32_t displayWidth, int32_t displayHeight, int32_t rotation, _RECT, _RECT, _RECT,
                                int32_t clientWidth, int32_t clientHeight) {
  std::ostringstream out;
  // The three rectangles are left out here, unlike in the geometry text of FakeInputSink.
  out << "Geometry(" << displayWidth << "x" << displayHeight << "," << rotation << "," << clientWidth << "x"
      << clientHeight << ")";
  calls.push_back(out.str());
}

bool FakeMouseSink::MouseInputWrite(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t extra) {
  std::ostringstream out;
  out << "Mouse(" << dx << "," << dy << "," << flags << "," << wheel << "," << extra << ")";
  calls.push_back(out.str());
  return true;
}

bool FakeMouseSink::WriteAsRelativeTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) {
  calls.push_back("Relative(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(flags) + "," +
                  std::to_string(timestampMs) + ")");
  return true;
}

bool FakeMouseSink::WriteAsAbsoluteTouch(int32_t x, int32_t y, uint16_t flags, uint32_t timestampMs) {
  calls.push_back("Absolute(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(flags) + "," +
                  std::to_string(timestampMs) + ")");
  return true;
}

bool FakeKorvidApi::Initialize(uint32_t, uint32_t, PLTraceSink, const void*) {
  calls.push_back("Initialize");
  return initializeResult;
}

void FakeKorvidApi::DisplayMonitorDisconnectAll(int32_t mode) {
  // Only records the call: the monitors stay listed and do not hear OnDisconnected.
  calls.push_back("DisconnectAll(" + std::to_string(mode) + ")");
}

bool FakeKorvidApi::DisplayMonitorConnect2(IkorvidApiDisplayMonitorInstance* instance, int32_t adapterConnectorIndex,
                                           uint64_t timing, uint32_t connectFlags) {
  calls.push_back("Connect2(" + std::to_string(adapterConnectorIndex) + ")");
  // Stored before the check below, so these hold the last attempt even if it was refused.
  lastTiming = timing;
  lastConnectFlags = connectFlags;
  // A connector takes one monitor at a time; a second connect to a used index fails and leaves the
  // first in place.
  if (!connectResult || monitors.count(adapterConnectorIndex)) return false;
  monitors[adapterConnectorIndex] = instance;
  return true;
}

void FakeKorvidApi::DisplayMonitorDisconnect(IkorvidApiDisplayMonitorInstance* instance, int32_t mode) {
  calls.push_back("Disconnect(" + std::to_string(mode) + ")");
  // The map is keyed by connector, so the monitor is found by comparing pointers. One that is not
  // listed is recorded as a call but gets no callback and does not set the event.
  for (auto it = monitors.begin(); it != monitors.end(); ++it) {
    if (it->second != instance) continue;
    // The monitor can still be found in the map during this callback. The callback must not remove
    // its entry, because the iterator is used again right after.
    instance->OnDisconnected();
    monitors.erase(it);
    // Set last, so a thread that waits on it wakes after the callback and the removal are done.
    disconnected.Set();
    return;
  }
}

IkorvidApiDisplayMonitorInstance* FakeKorvidApi::DisplayMonitorGet(uint32_t index, int32_t* connectorIndex,
                                                                   int32_t* secondIndex, uint64_t* reserved) {
  *connectorIndex = -1;
  *secondIndex = -1;
  *reserved = 0;
  // Past the end the result is null and the outputs keep the -1, -1 and 0 set above, which lets a
  // caller walk indexes from 0 until null.
  if (index >= monitors.size()) return nullptr;
  // The index is a position in ascending connector order, not a connector number. With monitors at
  // connectors 0 and 3, index 1 gives connector 3 and second index 259.
  auto it = std::next(monitors.begin(), index);
  *connectorIndex = it->first;
  *secondIndex = it->first + 256;
  return it->second;
}

IkorvidApiDisplayMonitorInstance* FakeKorvidApi::AtConnector(int32_t connectorIndex) const {
  auto it = monitors.find(connectorIndex);
  return it == monitors.end() ? nullptr : it->second;
}

bool FakeKorvidApi2::Initialize(uint32_t, uint32_t, const wchar_t* busHardwareId, const wchar_t* busName, uint32_t,
                                uint32_t, PLTraceSink) {
  calls.push_back("Initialize(" + SEUtilWideToUtf8(busHardwareId) + "," + SEUtilWideToUtf8(busName) + ")");
  return true;
}

bool FakeKorvidApi2::DeviceUnplug(ItvkitDeviceBase*) {
  calls.push_back("DeviceUnplug");
  // Always refuses and leaves both device lists alone; the HID and mouse methods below do the real
  // unplugging.
  return false;
}

bool FakeKorvidApi2::DeviceHidPlug(ItvkitDeviceBase* device) {
  calls.push_back("HidPlug(" + std::to_string(device->DeviceTypeGet()) + ")");
  if (!plugResult) return false;
  hid.push_back(device);
  // The sink is set before the started state is reported, so a device that writes from that
  // callback already has somewhere to write.
  device->DataSinkSet(&inputSink);
  // With start off the device is listed and has its sink but hears no state change, which leaves
  // it plugged but not started.
  if (start) device->OnPnpStateChange(PNPSTATE_STARTED, 0);
  return true;
}

bool FakeKorvidApi2::DeviceHidUnplug(ItvkitDeviceBase* device) {
  calls.push_back("HidUnplug(" + std::to_string(device->DeviceTypeGet()) + ")");
  if (!unplugResult) return false;
  auto it = std::find(hid.begin(), hid.end(), device);
  // A device that was never plugged, or is already unplugged, fails here without hearing a state
  // change.
  if (it == hid.end()) return false;
  // The device is still in the list while it hears this, so the callback must not change hid, or
  // the iterator erased below would no longer be valid.
  device->OnPnpStateChange(PNPSTATE_REMOVED, 0);
  hid.erase(it);
  return true;
}

// Lists walked in the order touch, pen, keyboard.
ItvkitDeviceBase* FakeKorvidApi2::DeviceHidGet(uint32_t index, bool touch, bool pen, bool keyboard) {
  // Builds the filtered order anew for each call. If keyboard, touch and pen were plugged in that
  // order and all are wanted, index 0 is the touch device, 1 the pen and 2 the keyboard; devices
  // of one kind keep their plug order.
  std::vector<ItvkitDeviceBase*> selected;
  for (int32_t type : {DEVICETYPE_TOUCH, DEVICETYPE_PEN, DEVICETYPE_KEYBOARD}) {
    const bool wanted = (type == DEVICETYPE_TOUCH && touch) || (type == DEVICETYPE_PEN && pen) ||
                        (type == DEVICETYPE_KEYBOARD && keyboard);
    if (!wanted) continue;
    for (ItvkitDeviceBase* device : hid)
      if (device->DeviceTypeGet() == type) selected.push_back(device);
  }
  return index < selected.size() ? selected[index] : nullptr;
}

bool FakeKorvidApi2::DeviceMousePlug(ItvkitDeviceBase* device) {
  calls.push_back("MousePlug");
  if (!plugResult) return false;
  // There is one mouse slot, so another plug replaces the pointer without telling the earlier
  // device.
  mouse = device;
  device->DataSinkSet(&mouseSink);
  if (start) device->OnPnpStateChange(PNPSTATE_STARTED, 0);
  return true;
}

bool FakeKorvidApi2::DeviceMouseUnplug(ItvkitDeviceBase* device) {
  calls.push_back("MouseUnplug");
  // Only the device in the slot can be unplugged; this also makes a second unplug of the same
  // device fail.
  if (!unplugResult || device != mouse) return false;
  device->OnPnpStateChange(PNPSTATE_REMOVED, 0);
  mouse = nullptr;
  // Signalled after the slot is empty, so a waiting thread does not wake while the mouse is still
  // listed.
  mouseUnplugged.Set();
  return true;
}

// Counts HID devices only; the mouse is kept outside that list.
size_t FakeKorvidApi2::CountOf(int32_t deviceType) const {
  return static_cast<size_t>(
      std::count_if(hid.begin(), hid.end(), [&](ItvkitDeviceBase* d) { return d->DeviceTypeGet() == deviceType; }));
}
