// A display viewer's touch and pen input through the main loop, the engine's
// device controller and the real input API down to the posted Mac events.
#include "ALApiHighLevel2.h"
#include "ALInputTestFixture.h"
#include "EngineLoop.h"
#include "FakeCommServices.h"
#include "FakeKorvidApi.h"
#include "PreferencesSandbox.h"
#include "SEDeviceDisplayMonitor.h"
#include "SEDisplayCoordinates.h"
#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"

using platform::InputEventType;
using T = InputEventType;

namespace {

constexpr const wchar_t* kViewer = L"0511CEC1-0EB4-4ADE-9284-000000000001";

// Contact states as viewers send them: bit 0 absolute, bit 1 in contact, bit 2 lifted.
constexpr uint32_t kDown = (1u << 16) | 3;
// The low 16 bits carry the state and the high 16 the contact's id, so kDown is 0x10003 and kLift
// 0x10005.
constexpr uint32_t kLift = (1u << 16) | 5;

// The viewer shows the second Mac display (1280 x 800 at (1920, 0)) one to one.
class EngineInput : public ALInputTestFixture {
 protected:
  // The order matters: the viewer must be identified before there is a monitor at connector 0, and
  // the monitor must be visible before touch and pen devices follow.
  void SetUp() override {
    ALInputTestFixture::SetUp();
    m_Loop = std::make_unique<EngineLoop>(&m_Api, &m_Api2);
    m_Desktop->resolutions = {{1280, 800}};
    m_Loop->Identify(m_Desktop);
    auto* record = new SEDisplayCoordinatesRecord();
    record->m_DisplayId = 256;
    // Left, top, right, bottom: 3200 - 1920 = 1280 wide, the same as the image, so a viewer's x
    // only has 1920 added and y stays as it is.
    record->m_Coordinates.m_RectDesktop = {1920, 0, 3200, 800};
    record->m_Coordinates.m_RectImage = {0, 0, 1280, 800};
    record->m_Coordinates.m_RectTotal = {0, 0, 3200, 1080};
    Submit(SE_MAIN_CMD_DISPLAY_COORDINATES_UPDATE, nullptr, 0, 0, record);
    Sync();
    auto* monitor = static_cast<SEDeviceDisplayMonitor*>(m_Api.AtConnector(0));
    ASSERT_NE(monitor, nullptr);
    int adapter = 0;
    void* renderAdapter = &adapter;
    monitor->VisibilitySet(true, &renderAdapter);  // as the monitor thread would
    Sync();
    // Drops whatever the setup posted, so that Posted()[0] is the first event of the test itself.
    m_Recorder.Clear();
  }
  void TearDown() override {
    // The loop has to stop while the input fixture it posts through is still set up.
    m_Loop.reset();
    ALInputTestFixture::TearDown();
  }

  void Sync() { m_Loop->Sync(); }
  void Submit(int32_t code, void* service, int32_t first = 0, int32_t second = 0, void* payload = nullptr) {
    m_Loop->Submit(code, service, first, second, payload);
  }

  // One touch report of the viewer, handled before this returns.
  void Touch(std::vector<std::pair<int32_t, int32_t>> points, uint32_t flags) {
    auto* touch = new SEInputDataTouch();
    touch->Initialize(static_cast<int32_t>(points.size()), m_Time, 1280, 800);
    // Ids are numbered from 1 in the order of the points and replace the one in flags: with kDown
    // the second finger gets 0x20003. A finger keeps its id between reports only if the points
    // keep their order.
    uint32_t id = 1;
    for (const auto& [x, y] : points)
      touch->Insert(static_cast<uint32_t>(x), static_cast<uint32_t>(y), (flags & 0xFFFF) | (id++ << 16));
    // Submit takes a void pointer, so the conversion to this base has to happen here, while the
    // compiler still knows the type and can adjust the address.
    Submit(SE_MAIN_CMD_SEND_INPUT_TOUCH, static_cast<ItsviewServerCommServiceIdentifiedCommon*>(m_Desktop), 0, 0,
           touch);
    Sync();
  }

  // Unlike Touch, this sends no time stamp, and the position may have fractions.
  void Pen(bool inContact, bool inRange, float x, float y) {
    auto* pen = new SEInputDataPen();
    pen->m_ClientWidth = 1280;
    pen->m_ClientHeight = 800;
    pen->m_X = x;
    pen->m_Y = y;
    pen->m_Pressure = 0.5f;
    pen->m_InContact = inContact;
    pen->m_InRange = inRange;
    Submit(SE_MAIN_CMD_SEND_INPUT_PEN, static_cast<ItsviewServerCommServiceIdentifiedCommon*>(m_Desktop), 0, 0, pen);
    Sync();
  }

  // Moves the time stamp of later touch reports and the fake clock together, so that both agree on
  // how long a contact has lasted.
  void Wait(uint32_t ms) {
    m_Time += ms;
    m_Clock.Advance(ms);
  }

  PreferencesSandbox m_Sandbox;
  FakeKorvidApi m_Api;
  ALApiHighLevel2 m_Api2;
  // Started in SetUp, after the input fixture; stopped before it ends.
  std::unique_ptr<EngineLoop> m_Loop;
  FakeCommServiceDesktop* m_Desktop = new FakeCommServiceDesktop(kViewer);  // the loop deletes it on exit
  uint32_t m_Time = 1000;
};

}  // namespace

TEST_F(EngineInput, TapIsALeftClick) {
  Touch({{100, 100}}, kDown);
  Wait(100);
  Touch({{130, 110}}, kDown);
  Wait(100);
  Touch({{130, 110}}, kLift);
  EXPECT_EQ(PostedTypes(), (std::vector{T::LeftMouseDown, T::LeftMouseUp}));
  // The press lands where the finger was last, not where it first touched: 1920 + 130 = 2050. The
  // drift of 30 by 10 still counts as a tap.
  EXPECT_EQ(Posted()[0].event.location, (platform::InputPoint{2050, 110}));
  EXPECT_TRUE(m_Loop->m_Log.Matching("Bubble").empty());
}

TEST_F(EngineInput, LongPressIsARightClick) {
  Touch({{100, 100}}, kDown);
  // The finger stays put as in a tap, and only the 800 ms hold, against 200 ms there, makes it a
  // right click.
  Wait(800);
  Touch({{100, 100}}, kLift);
  EXPECT_EQ(PostedTypes(), (std::vector{T::RightMouseDown, T::RightMouseUp}));
}

TEST_F(EngineInput, MovingFingerScrolls) {
  Touch({{100, 100}}, kDown);
  Touch({{150, 100}}, kDown);
  Touch({{160, 100}}, kDown);
  Touch({{160, 100}}, kLift);
  EXPECT_EQ(PostedTypes(), (std::vector{T::ScrollWheel, T::ScrollWheel, T::ScrollWheel}));
  // The first scroll carries the whole first move, 150 - 100 = 50, on the horizontal axis. No
  // mouse button event may appear among the three.
  EXPECT_EQ(Posted()[0].event.wheel2, 50);
}

TEST_F(EngineInput, TwoFingerTapIsUndo) {
  Touch({{100, 100}, {400, 100}}, kDown);
  Wait(200);
  Touch({{100, 100}, {400, 100}}, kLift);
  std::vector<uint64_t> keyFlags;
  for (const auto& posted : Posted())
    if (posted.event.type == T::KeyDown) keyFlags.push_back(posted.event.flags);
  // Comparing the whole list also requires exactly one key press; key releases are not looked at.
  EXPECT_EQ(keyFlags, std::vector<uint64_t>{0x100000});
}

TEST_F(EngineInput, PenStroke) {
  Pen(false, true, 100.7f, 50.2f);
  Pen(true, true, 100.7f, 50.2f);
  Pen(true, true, 120.2f, 60.2f);
  Pen(false, true, 120.2f, 60.2f);
  Pen(false, false, 120.2f, 60.2f);
  // Five reports give seven events, with a proximity event again before the press and a last one
  // after the release, when the pen leaves range.
  EXPECT_EQ(PostedTypes(), (std::vector{T::TabletProximity, T::MouseMoved, T::TabletProximity, T::LeftMouseDown,
                                        T::LeftMouseDragged, T::LeftMouseUp, T::TabletProximity}));
  // Event 3 is the press. Fractions are cut off, not rounded: 1920 + 100.7 gives 2020, and 50.2
  // gives 50.
  EXPECT_EQ(Posted()[3].event.location, (platform::InputPoint{2020, 50}));
  EXPECT_TRUE(m_Loop->m_Log.Matching("Bubble").empty());
}
