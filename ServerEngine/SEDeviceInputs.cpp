/*
 * Converts engine input into writes on the sinks of the virtual devices. Touch, pen and absolute
 * mouse input first hand the sink the current display geometry, then write the points, since the
 * write itself does not carry the rectangles. Keyboard and relative input skip the geometry.
 * Without a sink a send ends early with a trace.
 */
#include "SEDeviceInputs.h"

#include <vector>

#include "SEInputDataTouch.h"

namespace {

// The sinks name their rectangles after their use in the pointer mapping.
void GeometrySet(ItvkitDeviceInputDataSink* sink, const SEDisplayCoordinates& coordinates, int32_t clientWidth,
                 int32_t clientHeight) {
  // The sink takes the rectangles in the order total, desktop, image, which differs from their
  // order in the struct.
  sink->GeometrySet(coordinates.m_Rotation, coordinates.m_RectTotal, coordinates.m_RectDesktop, coordinates.m_RectImage,
                    clientWidth, clientHeight);
}

// Splits the packed flags: the low 16 bits are the state, the next 8 the contact id, and the top
// byte is dropped. Flags 0x00030000, for example, give id 3 and an empty state.
HidTouchContact ContactMap(const SEInputContact& contact) {
  HidTouchContact hid{};
  const uint32_t state = contact.flags & 0xFFFF;
  hid.ContactId = static_cast<uint16_t>((contact.flags >> 16) & 0xFF);
  // Keeps the low 16 bits and reads them as signed: 1000 stays 1000, while 65535 becomes -1.
  hid.X = static_cast<int16_t>(contact.x & 0xFFFF);
  hid.Y = static_cast<int16_t>(contact.y & 0xFFFF);
  // The tests are ranked: a contact with the valid bit gets Valid alone, even if other state bits
  // are set. One in contact gets InContact and Valid, a hovering one InRange. With none of these,
  // the id and position go out with all three marks at 0.
  if (state & SE_INPUT_CONTACT_VALID) {
    hid.Valid = 1;
  } else if (SEInputContactInContact(contact)) {
    hid.InContact = 1;
    hid.Valid = 1;
  } else if (state & SE_INPUT_CONTACT_IN_RANGE) {
    hid.InRange = 1;
  }
  return hid;
}

}  // namespace

// The array must hold count entries. A zero or negative count gives no records, yet the sink is
// still called.
bool SEDeviceInputTouch::InputSend(int32_t count, const SEInputContact* contacts, uint32_t timestamp,
                                   uint32_t displayWidth, uint32_t displayHeight, int32_t clientWidth,
                                   int32_t clientHeight, const SEDisplayCoordinates& coordinates) {
  if (SinkMissing_("InputSend")) return false;
  std::vector<HidTouchContact> records(static_cast<size_t>(count > 0 ? count : 0));
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t flags = contacts[i].flags;
    SEUtilDebugTrace(SE_TRACE_PER_FRAME,
                     L"TOUCH [%d/%d]  InputFlags: 0x%05x  -->  HIWORD ContactId: %d  LOWORD Flags: 0x%x\n",
                     static_cast<int>(i), count, flags, static_cast<int>(flags >> 16), flags & 0xFFFF);
    records[i] = ContactMap(contacts[i]);
  }
  // Viewers that do not number their contacts leave the last id at 0.
  if (!records.empty() && ((contacts[records.size() - 1].flags >> 16) & 0xFF) == 0) {
    // Looking at the last id is enough to tell the cases apart: ids 0, 0, 0 become 0, 1, 2, while
    // 0, 1, 2 end in 2 and stay as sent. A single contact with id 0 keeps it.
    for (size_t i = 0; i < records.size(); ++i) records[i].ContactId = static_cast<uint16_t>(i);
  }
  GeometrySet(m_pDataSink, coordinates, clientWidth, clientHeight);
  const bool result = m_pDataSink->TouchContactsWrite(m_Guid, static_cast<uint8_t>(count), records.data(), timestamp,
                                                      displayWidth, displayHeight);
  if (!result) SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEDeviceInputTouch::InputSend failed!\n");
  return result;
}

bool SEDeviceInputPen::InputSend(bool inContact, bool barrelButton, bool eraser, bool inRange, uint32_t displayWidth,
                                 uint32_t displayHeight, int32_t clientWidth, int32_t clientHeight,
                                 const SEDisplayCoordinates& coordinates, float x, float y, float pressure, float tilt1,
                                 float tilt2) {
  if (SinkMissing_("InputSend")) return false;
  // Sent with every pen sample, so the sink maps this point with the placement and client size
  // that belong to it.
  GeometrySet(m_pDataSink, coordinates, clientWidth, clientHeight);
  return m_pDataSink->PenInputWrite(m_Guid, inContact, barrelButton, eraser, inRange, displayWidth, displayHeight, x, y,
                                    pressure, tilt1, tilt2);
}

void SEDeviceInputKeyboard::InputSend(uint32_t code, int32_t scanCode, uint32_t flags) {
  if (SinkMissing_("InputSend")) return;
  // The sink takes 16 bits of the code; higher bits are cut off.
  m_pDataSink->KeyboardInputWrite(m_Guid, static_cast<uint16_t>(code), scanCode, flags);
}

void SEDeviceInputMouse::InputSend(int32_t dx, int32_t dy, uint16_t flags, uint16_t wheel, uint16_t extra) {
  if (SinkMissing_("InputSend")) return;
  m_pDataSink->MouseInputWrite(dx, dy, flags, wheel, extra);
}

bool SEDeviceInputMouse::AbsoluteMouseTouchSend(int32_t x, int32_t y, uint16_t flags, uint32_t timestamp,
                                                uint32_t displayWidth, uint32_t displayHeight,
                                                const SEDisplayCoordinates& coordinates, int32_t clientWidth,
                                                int32_t clientHeight) {
  if (SinkMissing_("AbsoluteMouseTouchSend")) return false;
  // This sink takes the display size with the geometry, whereas the touch and pen sinks get it
  // with the write.
  m_pDataSink->GeometrySet(static_cast<int32_t>(displayWidth), static_cast<int32_t>(displayHeight),
                           coordinates.m_Rotation, coordinates.m_RectTotal, coordinates.m_RectDesktop,
                           coordinates.m_RectImage, clientWidth, clientHeight);
  return m_pDataSink->WriteAsAbsoluteTouch(x, y, flags, timestamp);
}

void SEDeviceInputMouse::RelativeMouseTouchSend(int32_t x, int32_t y, uint16_t flags, uint32_t timestamp) {
  if (SinkMissing_("RelativeMouseTouchSend")) return;
  m_pDataSink->WriteAsRelativeTouch(x, y, flags, timestamp);
}
