/*
 * Checks virtual touch, pen, keyboard and mouse devices and the contact data that feeds touch
 * input. A device turns a send call into calls on its data sink, with the screen geometry going
 * ahead of touch and absolute mouse positions, and it refuses to send while no sink is set. The
 * later tests cover the step before that: contacts in client units are collected, then rotated and
 * shifted to fit a monitor section, and checked against the image rectangle. Parsing of device
 * GUIDs is tested in between.
 */
#include "SEDeviceInputs.h"

#include <gtest/gtest.h>

#include "FakeKorvidApi.h"
#include "LogCapture.h"
#include "SEDisplayMonitorSection.h"
#include "SEInputDataTouch.h"
#include "SEUtil.h"
#include "SEUtilStringToGuid.h"

namespace {

// Turns all debug output on, as several tests look for trace lines. The level is global, so the
// destructor has to switch it off again for other tests.
class InputDevices : public ::testing::Test {
 protected:
  InputDevices() { SEUtilDebugLevelSet(0xFFFFFFFF, 0, nullptr); }
  ~InputDevices() override { SEUtilDebugLevelSet(0, 0, nullptr); }
};

// Only the first byte differs between devices, and it is the 9 that shows in the sink's
// "Touch(9,...)" line.
PLGuid Guid(uint8_t first) {
  PLGuid guid{};
  guid[0] = first;
  return guid;
}

// The contact id sits in the upper 16 bits and the state bits in the lower: Flags(3, 2) is
// 0x30002.
uint32_t Flags(uint32_t id, uint32_t state) { return (id << 16) | state; }

}  // namespace

TEST_F(InputDevices, ContactFlagsBecomeContactStates) {
  struct Case {
    uint32_t flags;
    uint16_t id;
    uint32_t inContact, inRange, valid;
  };
  // State bits 1 and 2, alone or together, mean touching and valid. Bit 4 means valid without
  // touching, and bit 8 in range but not valid. With 12 both 4 and 8 are set and 4 decides. All
  // ids are nonzero, so the renumbering tested below does not set in.
  const Case cases[] = {
      {Flags(3, 2), 3, 1, 0, 1}, {Flags(1, 4), 1, 0, 0, 1}, {Flags(2, 8), 2, 0, 1, 0},  {Flags(4, 3), 4, 1, 0, 1},
      {Flags(5, 1), 5, 1, 0, 1}, {Flags(6, 0), 6, 0, 0, 0}, {Flags(7, 12), 7, 0, 0, 1},  // valid wins over in-range
  };
  FakeInputSink sink;
  SEDeviceInputTouch touch(Guid(9));
  touch.DataSinkSet(&sink);
  for (const Case& c : cases) {
    const SEInputContact contact{10, 20, c.flags};
    ASSERT_TRUE(touch.InputSend(1, &contact, 5, 1920, 1080, 960, 540, SEDisplayCoordinates{}));
    ASSERT_EQ(sink.lastContacts.size(), 1u);
    const HidTouchContact& hid = sink.lastContacts[0];
    // Packed record: compare copies, not references into it.
    const uint16_t id = hid.ContactId;
    const uint32_t inContact = hid.InContact, inRange = hid.InRange, valid = hid.Valid;
    EXPECT_EQ(id, c.id) << std::hex << c.flags;
    EXPECT_EQ(inContact, c.inContact) << std::hex << c.flags;
    EXPECT_EQ(inRange, c.inRange) << std::hex << c.flags;
    EXPECT_EQ(valid, c.valid) << std::hex << c.flags;
  }
}

TEST_F(InputDevices, UnnumberedContactsAreRenumberedAndCoordinatesCutTo16Bits) {
  FakeInputSink sink;
  SEDeviceInputTouch touch(Guid(9));
  touch.DataSinkSet(&sink);
  // The last contact has id 0, which makes the device number the whole set 0, 1, 2 and ignore the
  // given 7 and 5. The x of 70000 does not fit 16 bits and keeps its low part: 70000 - 65536 =
  // 4464.
  const SEInputContact contacts[] = {{70000, 1, Flags(7, 2)}, {2, 3, Flags(5, 2)}, {4, 5, Flags(0, 2)}};
  SEDisplayCoordinates coordinates{};
  coordinates.m_RectTotal = {0, 0, 3840, 1080};
  coordinates.m_RectDesktop = {1920, 0, 3840, 1080};
  coordinates.m_RectImage = {0, 0, 1920, 1080};
  coordinates.m_Rotation = 90;
  ASSERT_TRUE(touch.InputSend(3, contacts, 77, 1920, 1080, 960, 540, coordinates));
  ASSERT_EQ(sink.lastContacts.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    const uint16_t id = sink.lastContacts[i].ContactId;
    EXPECT_EQ(id, i);
  }
  const int16_t x = sink.lastContacts[0].X;
  EXPECT_EQ(x, 4464);
  // The geometry must reach the sink before the contacts it applies to.
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"Geometry(90,[0,0,3840,1080],[1920,0,3840,1080],[0,0,1920,1080],960x540)",
                                      "Touch(9,3,77,1920x1080)"}));
  // A numbered last contact keeps every id.
  const SEInputContact numbered[] = {{0, 0, Flags(7, 2)}, {0, 0, Flags(5, 2)}};
  ASSERT_TRUE(touch.InputSend(2, numbered, 0, 1920, 1080, 960, 540, coordinates));
  const uint16_t first = sink.lastContacts[0].ContactId, second = sink.lastContacts[1].ContactId;
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 5);
}

// No sink is set on the four devices. Touch, pen and the absolute mouse report the refusal by
// returning false; for the other sends the log line is the only sign.
TEST_F(InputDevices, SendsWithoutSinkAreRefusedWithTheirLine) {
  LogCapture log;
  SEDeviceInputTouch touch(Guid(1));
  SEDeviceInputPen pen(Guid(1));
  SEDeviceInputKeyboard keyboard;
  SEDeviceInputMouse mouse;
  const SEInputContact contact{};
  EXPECT_FALSE(touch.InputSend(1, &contact, 0, 1, 1, 1, 1, SEDisplayCoordinates{}));
  EXPECT_FALSE(pen.InputSend(true, false, false, true, 1, 1, 1, 1, SEDisplayCoordinates{}, 0, 0, 0, 0, 0));
  keyboard.InputSend(1, 2, 0);
  mouse.InputSend(1, 1, 0, 0, 0);
  EXPECT_FALSE(mouse.AbsoluteMouseTouchSend(0, 0, 1, 0, 1, 1, SEDisplayCoordinates{}, 1, 1));
  mouse.RelativeMouseTouchSend(0, 0, 0, 0);
  for (const char* line : {"SEDeviceInputTouch::InputSend failed! nullptr == m_pDataSink",
                           "SEDeviceInputPen::InputSend failed! nullptr == m_pDataSink",
                           "SEDeviceInputKeyboard::InputSend failed! nullptr == m_pDataSink",
                           "SEDeviceInputMouse::InputSend failed! nullptr == m_pDataSink",
                           "SEDeviceInputMouse::AbsoluteMouseTouchSend failed! nullptr == m_pDataSink",
                           "SEDeviceInputMouse::RelativeMouseTouchSend failed! nullptr == m_pDataSink"})
    EXPECT_TRUE(log.Contains(line)) << line;
}

TEST_F(InputDevices, IdentityAndPnpState) {
  LogCapture log;
  SEDeviceInputKeyboard keyboard;
  SEDeviceInputMouse mouse;
  SEDeviceInputPen pen(Guid(4));
  EXPECT_EQ(keyboard.DeviceGuidGet(), PLGuid{});
  EXPECT_EQ(mouse.DeviceGuidGet(), PLGuid{});
  EXPECT_EQ(pen.DeviceGuidGet(), Guid(4));
  EXPECT_EQ(keyboard.DeviceTypeGet(), DEVICETYPE_KEYBOARD);
  EXPECT_EQ(mouse.DeviceTypeGet(), DEVICETYPE_MOUSE);
  EXPECT_EQ(pen.DeviceTypeGet(), DEVICETYPE_PEN);
  // Filled beforehand to show that HardwareIdGet empties its first string instead of leaving it
  // alone.
  std::wstring first = L"x", hardwareId;
  mouse.HardwareIdGet(first, hardwareId);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(hardwareId, L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}\\VID_HALCYONBRICK&PID_TESSAVIEW_VIRTUAL_MOUSE_0001");
  keyboard.HardwareIdGet(first, hardwareId);
  EXPECT_EQ(hardwareId, L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}\\VID_HALCYONBRICK_PID_TESSAVIEW_DRIVER_HID_0001");
  // A new device counts as removed until a state change is reported to it.
  EXPECT_EQ(pen.PnpStateGet(), PNPSTATE_REMOVED);
  pen.OnPnpStateChange(PNPSTATE_STARTED, 0);
  EXPECT_EQ(pen.PnpStateGet(), PNPSTATE_STARTED);
  EXPECT_TRUE(log.Contains("SEDeviceInputPen::OnPnpStateChange PnpState: 2"));
}

TEST_F(InputDevices, MouseAndKeyboardReachTheirSinks) {
  FakeMouseSink mouseSink;
  FakeInputSink keySink;
  SEDeviceInputMouse mouse;
  SEDeviceInputKeyboard keyboard;
  mouse.DataSinkSet(&mouseSink);
  keyboard.DataSinkSet(&keySink);
  // Negative movement has to arrive with its sign, which the "-3" in the expected line checks.
  mouse.InputSend(-3, 4, 1, 120, 0);
  SEDisplayCoordinates coordinates{};
  coordinates.m_Rotation = 180;
  EXPECT_TRUE(mouse.AbsoluteMouseTouchSend(10, 20, 1, 99, 1920, 1080, coordinates, 960, 540));
  mouse.RelativeMouseTouchSend(5, 6, 0, 100);
  keyboard.InputSend(0x41, 0x1E, 2);
  EXPECT_EQ(mouseSink.calls, (std::vector<std::string>{"Mouse(-3,4,1,120,0)", "Geometry(1920x1080,180,960x540)",
                                                       "Absolute(10,20,1,99)", "Relative(5,6,0,100)"}));
  // The key values print in decimal: 0x41 is 65 and 0x1E is 30.
  EXPECT_EQ(keySink.calls, (std::vector<std::string>{"Key(0,65,30,2)"}));
}

TEST_F(InputDevices, StringToGuid) {
  PLGuid guid{};
  ASSERT_TRUE(SEUtilStringToGuid(L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}", guid));
  // The bytes are in the order they are written, so the text's first pair 05 is byte 0. A Windows
  // GUID structure holds the first three groups in little-endian order instead.
  EXPECT_EQ(guid,
            (PLGuid{0x05, 0x11, 0xCE, 0xC1, 0x0E, 0xB4, 0x4A, 0xDE, 0x92, 0x84, 0xCD, 0x36, 0x60, 0x6C, 0x39, 0x06}));
  // Braces are optional and letter case does not matter; both spellings give the same bytes.
  PLGuid plain{};
  ASSERT_TRUE(SEUtilStringToGuid(L"0511cec1-0eb4-4ade-9284-cd36606c3906", plain));
  EXPECT_EQ(plain, guid);

  LogCapture log;
  // Well formed, but refused with a log line of its own, so an all-zero GUID is not taken for a
  // parsed one.
  EXPECT_FALSE(SEUtilStringToGuid(L"00000000-0000-0000-0000-000000000000", guid));
  EXPECT_TRUE(log.Contains("SEUtilStringToGuid failed! GUID_NULL"));
  // In turn: a plain name, an empty text, one digit too few, a plus where a hyphen belongs, and a
  // letter that is no hex digit.
  for (const wchar_t* bad : {L"viewer-1", L"", L"0511CEC1-0EB4-4ADE-9284-CD36606C390",
                             L"0511CEC1+0EB4-4ADE-9284-CD36606C3906", L"0511CEC1-0EB4-4ADE-9284-CD36606C390G"}) {
    EXPECT_FALSE(SEUtilStringToGuid(bad, guid));
    // A failed parse leaves zeros behind, not a half-filled or earlier GUID.
    EXPECT_EQ(guid, PLGuid{});
  }
  EXPECT_TRUE(log.Contains("SEUtilStringToGuid failed! CFUUIDCreateFromString"));
}

namespace {

SEDisplayMonitorSectionSettings Section(int32_t width, int32_t height, int32_t rotation, int32_t offsetX = 0,
                                        int32_t offsetY = 0) {
  SEDisplayMonitorSectionSettings section;
  section.Width = width;
  section.Height = height;
  section.Rotation = rotation;
  section.OffsetX = offsetX;
  section.OffsetY = offsetY;
  return section;
}

// Sets the image rectangle from the origin and leaves the other rectangles and the rotation zero.
SEDisplayCoordinates Image(int32_t right, int32_t bottom) {
  SEDisplayCoordinates coordinates{};
  coordinates.m_RectImage = {0, 0, right, bottom};
  return coordinates;
}

}  // namespace

TEST_F(InputDevices, CoordinatesTransformPerRotationAndOffset) {
  struct Case {
    SEDisplayMonitorSectionSettings section;
    int32_t x, y;          // client units on a 960 x 540 surface
    int32_t wantX, wantY;  // within one unit (float rounding)
  };
  // Section 1920 x 1080 shown at half size: one client unit is two pixels.
  const Case cases[] = {
      {Section(1920, 1080, 0), 480, 270, 480, 270},  {Section(1920, 1080, 0, 200, 100), 480, 270, 580, 320},
      {Section(1920, 1080, 90), 100, 50, 50, -100},  {Section(1920, 1080, 180), 100, 50, -100, -50},
      {Section(1920, 1080, 270), 100, 50, -50, 100}, {Section(1920, 1080, 90, 200, 100), 100, 50, 150, -50},
  };
  for (const Case& c : cases) {
    SEInputDataTouch data;
    data.Initialize(1, 0, 960, 540);
    // Insert takes unsigned coordinates, hence the casts.
    data.Insert(static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y), Flags(1, 1));
    data.CoordinatesTransform(c.section, Image(1920, 1080));
    const SEInputContact& contact = data.ContactsGet()[0];
    EXPECT_NEAR(contact.x, c.wantX, 1) << "rotation " << c.section.Rotation << " offset " << c.section.OffsetX;
    EXPECT_NEAR(contact.y, c.wantY, 1) << "rotation " << c.section.Rotation << " offset " << c.section.OffsetY;
    EXPECT_EQ(contact.flags, Flags(1, 1));
  }
}

// The edge of the image still counts as inside: at two pixels per unit, 960 lands on 1920 and
// passes, while 961 lands on 1922 and is out. The -1 is stored through an unsigned value and must
// come back as negative, not as a huge position.
TEST_F(InputDevices, BoundsFollowTheImageRectangle) {
  SEInputDataTouch data;
  data.Initialize(3, 0, 960, 540);
  data.Insert(960, 10, 1);
  data.Insert(961, 10, 1);
  data.Insert(static_cast<uint32_t>(-1), 10, 1);
  data.CoordinatesTransform(Section(1920, 1080, 0), Image(1920, 1080));
  SEInputContact contact;
  // Starts as true, so the false expected for the first contact must have been written.
  bool out = true;
  ASSERT_TRUE(data.ContactGet(0, &contact, &out));
  EXPECT_FALSE(out);
  ASSERT_TRUE(data.ContactGet(1, &contact, &out));
  EXPECT_TRUE(out);
  ASSERT_TRUE(data.ContactGet(2, &contact, &out));
  EXPECT_TRUE(out);
  // Three contacts were inserted, so index 3 is past the end and the call itself fails.
  EXPECT_FALSE(data.ContactGet(3, &contact, &out));
}

// A section width or a client width of 0 gives no usable scale. The contact at (0, 0) would be
// inside with proper sizes, so being out of bounds here comes from the sizes alone.
TEST_F(InputDevices, TransformWithoutSizesMapsNothingAndEverythingIsOutOfBounds) {
  for (const auto& [section, clientWidth] :
       {std::pair{Section(0, 1080, 0), 960}, std::pair{Section(1920, 1080, 0), 0}}) {
    SEInputDataTouch data;
    data.Initialize(1, 0, clientWidth, 540);
    data.Insert(0, 0, 1);
    data.CoordinatesTransform(section, Image(1920, 1080));
    SEInputContact contact;
    bool out = false;
    ASSERT_TRUE(data.ContactGet(0, &contact, &out));
    EXPECT_TRUE(out);
  }
}
