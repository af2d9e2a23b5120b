/*
 * Runs the monitor and device calls of the API against fakes and checks what comes back. A frame
 * goes from the test through a fake capture stream to the API's monitor thread, which calls the
 * fake instance; the instance records the call under its lock and wakes the waiting test. For
 * devices, the API hands a fake device a sink, the test writes to it, and an input recorder
 * receives the events. The trace mask and the input injector outlive a test, so tests put them
 * back before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "ALApiHighLevel.h"
#include "ALApiHighLevel2.h"
#include "ALUtilDebugTrace.h"
#include "FakeDisplayServer.h"
#include "FrameSamples.h"
#include "LogCapture.h"
#include "PlatformInputRecorder.h"

namespace {

// Runs during static initialization, before main, so that code asking for XDG_CONFIG_HOME finds a
// new, empty folder instead of the user's settings. The array is writable because mkdtemp puts the
// final name over the X's.
const bool kPrivatePreferences = [] {
  static char folder[] = "/tmp/tsview-al-XXXXXX";
  return mkdtemp(folder) && setenv("XDG_CONFIG_HOME", folder, 1) == 0;
}();

// Records what the monitor thread reports; can hold the thread inside
// OnInitialized so that frames pile up before the hand-off is attached.
class FakeMonitorInstance : public IkorvidApiDisplayMonitorInstance {
 public:
  // One FrameBufferUpdate call. The buffer is noted without a Retain: a reference held here would
  // break the flood test's check for a count of 1.
  struct Update {
    platform::PixelBufferRef buffer;
    std::vector<_RECT> rects;
    uint32_t flags;
  };

  // Builds the variable-length description in a byte vector: the count, then the modes. At least
  // one mode is needed, since m_FirstWidth reads Modes[0].
  explicit FakeMonitorInstance(std::vector<MonitorDescriptionMode> modes) {
    m_Info.resize(MonitorDescriptionInfoSize(static_cast<uint32_t>(modes.size())));
    auto* info = reinterpret_cast<MonitorDescriptionInfo*>(m_Info.data());
    info->CountModes = static_cast<uint32_t>(modes.size());
    for (size_t i = 0; i < modes.size(); ++i) info->Modes[i] = modes[i];
  }

  // The wait gives up m_Lock while it blocks, so the test can see the new count and call Release.
  // Without holdInitialized it returns at once.
  void OnInitialized() override {
    std::unique_lock lock(m_Lock);
    ++initialized;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return !holdInitialized; });
  }
  void OnDisconnected() override { Record([this] { ++disconnected; }); }
  void VisibilitySet(bool visible, void** renderAdapter) override {
    Record([&] {
      EXPECT_NE(renderAdapter, nullptr);
      visibility.push_back(visible);
    });
  }
  void FrameBufferUpdate(MonitorDescriptionMode mode, platform::PixelBufferRef pixelBuffer, uint32_t, const UpdateRegion* regions,
                         uint32_t count, uint64_t, uint32_t flags) override {
    Record([&] {
      EXPECT_EQ(disconnected, 0) << "update after OnDisconnected";
      EXPECT_EQ(mode.CountPixelsWidth, m_FirstWidth());
      Update update{pixelBuffer, {}, flags};
      for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(regions[i].SourceX, regions[i].Rect.left);
        update.rects.push_back(regions[i].Rect);
      }
      updates.push_back(update);
    });
  }
  void Ping() override {}
  void CursorPositionSet(int32_t, int32_t, bool) override {}
  void CursorShapeSet(void*, int32_t, int32_t, int32_t) override {}
  std::wstring MonitorNameGet() override { return L"monitor"; }
  // Hands out a pointer into m_Info, which stays valid as long as the instance does because the
  // vector is not resized after construction.
  bool GetMonitorDescription(void** info, uint32_t* infoSize, void** descriptor, uint32_t* descriptorSize) override {
    *info = m_Info.data();
    *infoSize = static_cast<uint32_t>(m_Info.size());
    *descriptor = nullptr;
    *descriptorSize = 0;
    return true;
  }
  bool ReservedQuery() override { return false; }

  // Ends the hold in OnInitialized; it frees nothing. The flag changes under the lock so that the
  // waiting thread cannot miss it.
  void Release() {
    std::lock_guard lock(m_Lock);
    holdInitialized = false;
    m_Changed.notify_all();
  }
  // The predicate runs with m_Lock held: it may read the fields directly, but calling Record or
  // Release from it would deadlock. Returns false if it still fails after 20 seconds.
  bool WaitFor(const std::function<bool()>& predicate) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), predicate);
  }
  template <typename F>
  void Record(F f) {
    std::lock_guard lock(m_Lock);
    f();
    m_Changed.notify_all();
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool holdInitialized = false;
  int initialized = 0;
  int disconnected = 0;
  std::vector<bool> visibility;
  std::vector<Update> updates;

 private:
  uint32_t m_FirstWidth() const { return reinterpret_cast<const MonitorDescriptionInfo*>(m_Info.data())->Modes[0].CountPixelsWidth; }
  std::vector<uint8_t> m_Info;
};

MonitorDescriptionMode Mode(uint32_t width, uint32_t height) { return {width, height, 0, 60}; }

// The high half is the quiet time in milliseconds before the high-quality refresh: 150 here, 1 in
// the coalescing test.
constexpr uint64_t kTiming = (uint64_t{150} << 32) | 10000;

class MonitorApi : public ::testing::Test {
 protected:
  MonitorApi() {
    ALUtilDebugLevelSet(0xFFFFFFFF, nullptr);
    UtilDebugLevelSet(LD_ERROR | LD_INFO);
  }
  ~MonitorApi() override {
    ALUtilDebugLevelSet(0, nullptr);
    UtilDebugLevelSet(LD_ERROR);
  }
  // Waits up to 20 seconds for the stream to exist and run. EXPECT does not stop the function, so
  // the size is checked again, and a time-out can give null, which callers must test.
  std::shared_ptr<platform::FakeCaptureStream> StreamOf(size_t index) {
    EXPECT_TRUE(m_Server.WaitFor([&] { return m_Server.Streams().size() > index && m_Server.Streams()[index]->Running(); },
                                 std::chrono::seconds(20)));
    const auto streams = m_Server.Streams();
    return streams.size() > index ? streams[index] : nullptr;
  }

  // The order matters: members are destroyed in reverse, so m_Api goes first, while the log and
  // the server still exist.
  platform::FakeDisplayServer m_Server;
  LogCapture m_Log;
  ALApiHighLevel m_Api;
};

// DisplayMonitorGet takes a position in the list, not a connector index. Asked for 0, 1, 1 and 5,
// the four monitors get 0, 1, 2 and 5, so position 3 holds d. Once b is gone, c moves from
// position 2 to 1.
TEST_F(MonitorApi, ConnectorIndexChoiceAndLookup) {
  FakeMonitorInstance a({Mode(1280, 720)}), b({Mode(1280, 720)}), c({Mode(1280, 720)}), d({Mode(1280, 720)});
  ASSERT_TRUE(m_Api.DisplayMonitorConnect2(&a, 0, kTiming, 0));
  ASSERT_TRUE(m_Api.DisplayMonitorConnect2(&b, 1, kTiming, 0));
  ASSERT_TRUE(m_Api.DisplayMonitorConnect2(&c, 1, kTiming, 0));  // taken: lowest free from 0
  ASSERT_TRUE(m_Api.DisplayMonitorConnect2(&d, 5, kTiming, 0));  // free: used as it is
  int32_t index = 0, second = 0;
  uint64_t reserved = 7;
  EXPECT_EQ(m_Api.DisplayMonitorGet(2, &index, &second, &reserved), &c);
  EXPECT_EQ(index, 2);
  // 256 plus the connector index: 258 for c at 2, 261 for d at 5. The display's serial number is
  // the same value.
  EXPECT_EQ(second, 258);
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(m_Api.DisplayMonitorGet(3, &index, &second, nullptr), &d);
  EXPECT_EQ(second, 261);
  EXPECT_EQ(m_Api.DisplayMonitorGet(4, &index, &second, nullptr), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(second, -1);
  const auto displays = m_Server.Displays();
  ASSERT_EQ(displays.size(), 4u);
  EXPECT_EQ(displays[2].descriptor.name, "tessaview Display 2");
  EXPECT_EQ(displays[2].descriptor.serialNum, 258u);

  m_Api.DisplayMonitorDisconnect(&b, 0);
  EXPECT_EQ(b.disconnected, 1);
  EXPECT_EQ(m_Api.DisplayMonitorGet(1, &index, nullptr, nullptr), &c);
  m_Api.DisplayMonitorDisconnect(&b, 0);
  EXPECT_TRUE(m_Log.Contains("ALListThreadsMonitor::TerminateByDeviceHandle failed! Thread not found..."));
  m_Api.DisplayMonitorDisconnectAll(0);
  EXPECT_EQ(a.disconnected + c.disconnected + d.disconnected, 3);
}

// One bad mode refuses the whole connection, although a good one comes before it, and
// OnInitialized is not called.
TEST_F(MonitorApi, InvalidModeFailsAndLeavesNoDisplay) {
  FakeMonitorInstance instance({Mode(1280, 720), Mode(1920, 0)});
  EXPECT_FALSE(m_Api.DisplayMonitorConnect2(&instance, 0, kTiming, 0));
  EXPECT_TRUE(m_Log.Contains("ALThreadMonitor::Plug_ failed! Invalid resolution 1920x0"));
  EXPECT_TRUE(m_Log.Contains("ALListThreadsMonitor::Insert failed! pNewThread->Start"));
  EXPECT_TRUE(m_Server.Displays().empty());
  EXPECT_EQ(m_Api.DisplayMonitorGet(0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(instance.initialized, 0);
}

TEST_F(MonitorApi, FramesBeforeAttachCoalesceThenOneHighQualityRefresh) {
  FakeMonitorInstance instance({Mode(1920, 1080)});
  instance.holdInitialized = true;
  ASSERT_TRUE(m_Api.DisplayMonitorConnect2(&instance, 0, (uint64_t{1} << 32), 0));
  auto stream = StreamOf(0);
  ASSERT_TRUE(stream);
  // From here the monitor thread sits in OnInitialized, so the three frames arrive before the
  // hand-off is attached.
  ASSERT_TRUE(instance.WaitFor([&] { return instance.initialized == 1; }));
  std::vector<platform::PixelBufferRef> buffers;
  for (int i = 0; i < 3; ++i) {
    // DirtyRect takes a width and height, _RECT the right and bottom edges: for i = 2, (20, 0, 5,
    // 5) becomes {20, 0, 25, 5}.
    auto sample = FrameSample({DirtyRect(10 * i, 0, 5, 5)});
    buffers.push_back(sample->ImageBuffer());
    ASSERT_TRUE(stream->Deliver(sample.get()));
  }
  instance.Release();
  // One update with the newest buffer and all rectangles, then one refresh
  // once the (1 ms) quiet time has passed.
  ASSERT_TRUE(instance.WaitFor([&] { return instance.updates.size() >= 2; }));
  // Disconnected first, because the checks below read the records without the lock and need the
  // callbacks to be over.
  m_Api.DisplayMonitorDisconnect(&instance, 0);
  ASSERT_EQ(instance.updates.size(), 2u);
  // The newest frame wins, but the rectangles of the two older ones are kept, or their changes
  // would be lost.
  EXPECT_EQ(instance.updates[0].buffer, buffers[2]);
  EXPECT_EQ(instance.updates[0].flags, 0u);
  EXPECT_EQ(instance.updates[0].rects,
            (std::vector<_RECT>{{0, 0, 5, 5}, {10, 0, 15, 5}, {20, 0, 25, 5}}));
  EXPECT_EQ(instance.updates[1].buffer, nullptr);
  EXPECT_TRUE(instance.updates[1].rects.empty());
  EXPECT_EQ(instance.updates[1].flags, FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY);
  EXPECT_EQ(instance.visibility, (std::vector<bool>{true, false}));
  EXPECT_EQ(instance.disconnected, 1);
  EXPECT_TRUE(m_Server.WaitFor([&] { return m_Server.Displays().back().removed; }, std::chrono::seconds(20)));
}

TEST_F(MonitorApi, ExitDuringFloodEndsOnceAndLeavesNoBuffer) {
  FakeMonitorInstance instance({Mode(1280, 720)});
  ASSERT_TRUE(m_Api.DisplayMonitorConnect2(&instance, 3, kTiming, 0));
  auto stream = StreamOf(0);
  ASSERT_TRUE(stream);
  // Every delivered buffer keeps one reference of the test's; at the end no
  // other reference may be left.
  std::vector<platform::PixelBufferRef> delivered;
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding && delivered.size() < 5000) {
      auto sample = FrameSample({DirtyRect(0, 0, 8, 8)}, 64, 64);
      // Retained before delivery, so that the buffer outlives the sample and its count can be read
      // at the end.
      delivered.push_back(sample->ImageBuffer()->Retain());
      stream->Deliver(sample.get());
    }
  });
  ASSERT_TRUE(instance.WaitFor([&] { return instance.updates.size() >= 3; }));
  m_Api.DisplayMonitorDisconnect(&instance, 0);
  flooding = false;
  flood.join();
  EXPECT_EQ(instance.disconnected, 1);
  EXPECT_EQ(instance.visibility, (std::vector<bool>{true, false}));
  for (platform::PixelBufferRef buffer : delivered) {
    // 1 is the test's own reference. More would mean that a frame pending or delivered during the
    // shutdown was not released.
    EXPECT_EQ(buffer->RetainCount(), 1u);
    buffer->Release();
  }
}

// Notes the last plug state and the sink it was given. Two devices may share a guidByte: both
// keyboards do, and both are accepted.
class CountingDevice : public ItvkitDeviceBase {
 public:
  CountingDevice(int32_t type, uint8_t guidByte) : m_Type(type) { m_Guid.fill(guidByte); }
  PLGuid DeviceGuidGet() override { return m_Guid; }
  void HardwareIdGet(std::wstring& first, std::wstring& id) override {
    first.clear();
    id = L"test";
  }
  int32_t DeviceTypeGet() override { return m_Type; }
  bool ReservedQuery() override { return false; }
  void OnPnpStateChange(uint32_t state, uint32_t) override { pnp = state; }
  void OnDeviceInterfaceArrival(const wchar_t*) override {}
  void ReservedNotify() override {}
  void DataSinkSet(void* s) override { sink = s; }

  uint32_t pnp = 99;
  void* sink = nullptr;

 private:
  int32_t m_Type;
  PLGuid m_Guid{};
};

// The HID list takes the touch device and the keyboards but refuses a mouse or an instance it
// already has. The mouse has a place of its own, for one device at a time.
TEST(DeviceApi, PlugRulesListsAndSinks) {
  ALUtilDebugLevelSet(1, nullptr);
  LogCapture log;
  platform::InputRecorder recorder;
  platform::InputInjectorSet(&recorder);
  ALApiHighLevel2 api;
  CountingDevice touch(DEVICETYPE_TOUCH, 1), keyboard1(DEVICETYPE_KEYBOARD, 0), keyboard2(DEVICETYPE_KEYBOARD, 0),
      mouse(DEVICETYPE_MOUSE, 0), mouse2(DEVICETYPE_MOUSE, 0);
  EXPECT_FALSE(api.DeviceHidPlug(nullptr));
  ASSERT_TRUE(api.DeviceHidPlug(&touch));
  EXPECT_EQ(touch.pnp, PNPSTATE_STARTED);
  EXPECT_FALSE(api.DeviceHidPlug(&touch));
  EXPECT_TRUE(log.Contains("ALApiHighLevel2::DeviceHidPlug failed! Existing device instance found..."));
  EXPECT_FALSE(api.DeviceHidPlug(&mouse));
  EXPECT_TRUE(log.Contains("ALApiHighLevel2::DeviceHidPlug failed! Invalid device type 6"));
  ASSERT_TRUE(api.DeviceHidPlug(&keyboard1));
  ASSERT_TRUE(api.DeviceHidPlug(&keyboard2));
  EXPECT_EQ(api.DeviceHidGet(1, true, false, true), &keyboard1);
  // The second flag alone matches none of the three plugged devices, and position 3 is past the
  // last of them.
  EXPECT_EQ(api.DeviceHidGet(0, false, true, false), nullptr);
  EXPECT_EQ(api.DeviceHidGet(3, true, true, true), nullptr);

  ASSERT_TRUE(api.DeviceMousePlug(&mouse));
  EXPECT_FALSE(api.DeviceMousePlug(&mouse2));
  EXPECT_FALSE(api.DeviceMouseUnplug(&mouse2));
  EXPECT_TRUE(api.DeviceMouseUnplug(&mouse));
  EXPECT_EQ(mouse.pnp, PNPSTATE_REMOVED);
  EXPECT_FALSE(api.DeviceMouseUnplug(nullptr));

  auto* sink = static_cast<ItvkitDeviceInputDataSink*>(keyboard1.sink);
  ASSERT_NE(sink, nullptr);
  EXPECT_FALSE(sink->KeyboardInputWrite(PLGuid{}, 0, 0, 0));
  EXPECT_TRUE(log.Contains("ALDeviceInputDataSink::KeyboardInputWrite failed! Invalid ScanCode:0"));
  recorder.Clear();
  EXPECT_TRUE(sink->KeyboardInputWrite(PLGuid{}, 0, 1, 0));
  EXPECT_FALSE(recorder.Events().empty());

  EXPECT_TRUE(api.DeviceHidUnplug(&touch));
  EXPECT_EQ(touch.pnp, PNPSTATE_REMOVED);
  EXPECT_FALSE(api.DeviceHidUnplug(&touch));
  EXPECT_TRUE(api.DeviceHidUnplug(&keyboard1));
  EXPECT_TRUE(api.DeviceHidUnplug(&keyboard2));
  // The injector points at the local recorder, so it must be cleared before the recorder goes out
  // of scope.
  platform::InputInjectorSet(nullptr);
  ALUtilDebugLevelSet(0, nullptr);
}

// The second argument of Initialize is the trace mask. Under 0 the failing InitializeLegacy writes
// nothing; under 1 DisplayMonitorConnect writes its line, so exactly one is found.
TEST(DeviceApi, TraceMaskGatesFamily) {
  LogCapture log;
  ALApiHighLevel api;
  api.Initialize(0, 0, nullptr, nullptr);
  EXPECT_FALSE(api.InitializeLegacy());
  api.Initialize(0, 1, nullptr, nullptr);
  EXPECT_FALSE(api.DisplayMonitorConnect());
  const auto lines = log.Lines("ALWindowHidden::");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Use DisplayMonitorConnect2 instead"), std::string::npos);
  EXPECT_EQ(lines[0].rfind("AL [", 0), 0u);
  ALUtilDebugLevelSet(0, nullptr);
}

}  // namespace
