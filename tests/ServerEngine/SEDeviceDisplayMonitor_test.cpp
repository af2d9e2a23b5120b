/*
 * Drives one virtual monitor by hand through visibility changes, frames, section changes, its mode
 * description and disconnects. What the monitor does comes out in three places: calls on a
 * recording frame processor, messages to the viewer listed under the monitor's name, and events
 * handled by the main loop. The first two can be read right after a call, while the loop's log
 * needs a Sync first. Most tests make the monitor visible before anything else, because frames and
 * sections count only within a visibility period.
 */
#include "SEDeviceDisplayMonitor.h"

#include <gtest/gtest.h>

#include "FakeCommServices.h"
#include "FakeFrameProcessorDisplay.h"
#include "LogCapture.h"
#include "MainLoopHarness.h"
#include "SEListCommServicesDisplay.h"

namespace {

using Calls = std::vector<std::string>;

// One monitor over a recording frame processor, with one viewer listed for
// it; its reports reach the harness's main loop.
class DisplayMonitor : public MainLoopHarness {
 protected:
  // The loop has to run before the monitor reports anything. The log is cleared last, so tests see
  // just what they cause themselves.
  DisplayMonitor() {
    LoopStart();
    SEDisplayMonitorSection section(L"dev-1");
    section.Width = 1920;
    section.Height = 1080;
    m_DisplayList.Insert(&m_Viewer, section);
    m_Log.Clear();
  }

  // Clears the processor's record, so "Start(adapter)" does not appear in the lists that tests
  // expect after this.
  void Visible() {
    m_Monitor.VisibilitySet(true, &m_pRenderAdapter);
    m_Processor->Clear();
  }

  MonitorDescriptionMode Mode(uint32_t width, uint32_t height) { return {width, height, 0, 60}; }

  // The row length is width times four, as for four bytes per pixel. No pixels are passed, since
  // the tests judge which processor call is made and not the picture.
  void Frame(uint32_t flags, uint32_t width = 1920, uint32_t height = 1080) {
    const UpdateRegion region{0, 0, {0, 0, 64, 64}};
    m_Monitor.FrameBufferUpdate(Mode(width, height), nullptr, width * 4, &region, 1, 0, flags);
  }

  SEDisplayMonitorSection ViewerSection() {
    SEDisplayMonitorSection section;
    // Index 0 is the fixture's only viewer. The call is qualified to pick the base class's
    // Enumerate.
    m_DisplayList.SEListCommServices::Enumerate(0, &section);
    return section;
  }

  FakeCommServiceDesktop m_Viewer{L"dev-1"};
  SEListCommServicesDisplay m_DisplayList;
  // Owned by m_Monitor through the unique_ptr; this pointer is kept for looking at the record. It
  // must be declared before m_Monitor, because members are initialized in the order of
  // declaration. The viewer and the list come earlier too and so outlive the monitor.
  FakeFrameProcessorDisplay* m_Processor = new FakeFrameProcessorDisplay();
  SEDeviceDisplayMonitor m_Monitor{L"dev-1", &m_DisplayList, &m_DeviceEvents,
                                   std::unique_ptr<ISEThreadFrameProcessorDisplay>(m_Processor)};
  // Its address serves as a render adapter that is merely not null.
  int m_Adapter = 0;
  void* m_pRenderAdapter = &m_Adapter;
};

}  // namespace

TEST_F(DisplayMonitor, InitializedAndVisibleTellTheViewersAndStartTheProcessor) {
  DisplayListed(L"dev-1");  // as the loop's own parts see it
  m_Monitor.OnInitialized();
  EXPECT_EQ(m_Viewer.Sent(), Calls({"visibility 0 1"}));
  m_Monitor.VisibilitySet(true, &m_pRenderAdapter);
  EXPECT_TRUE(m_Monitor.IsVisible());
  EXPECT_EQ(m_Viewer.Sent(), Calls({"visibility 0 1", "visibility 1 1", "fragment reset"}));
  EXPECT_EQ(m_Processor->Calls(), Calls({"Start(adapter)"}));
  // Events cross to the loop's thread, so its log is complete only after this.
  Sync();
  // The loop heard of it with the first frame still pending and plugged touch.
  EXPECT_EQ(m_Log.Matching("Visibility(dev-1,1,0,1)").size(), 1u);
  EXPECT_EQ(m_Log.Matching("TouchPlug(dev-1)").size(), 1u);
}

// A repeated state must not restart a running processor: the call leaves a log line and nothing
// else.
TEST_F(DisplayMonitor, RepeatedVisibilityIsOnlyTraced) {
  Visible();
  LogCapture log;
  m_Monitor.VisibilitySet(true, &m_pRenderAdapter);
  EXPECT_TRUE(log.Contains("SEDeviceDisplayMonitor::VisibilitySet failed! IsVisible:1"));
  EXPECT_TRUE(m_Processor->Calls().empty());
}

// The monitor state and the processor are separate: without an adapter the monitor still counts as
// visible, but nothing is started.
TEST_F(DisplayMonitor, NullRenderAdapterLeavesTheMonitorVisibleWithoutProcessor) {
  LogCapture log;
  m_Monitor.VisibilitySet(true, nullptr);
  EXPECT_TRUE(m_Monitor.IsVisible());
  EXPECT_TRUE(m_Processor->Calls().empty());
  EXPECT_TRUE(log.Contains("SEDeviceDisplayMonitor::VisibilitySet failed! nullptr Render Adapter"));
}

TEST_F(DisplayMonitor, InvisibleStopsTheProcessor) {
  Visible();
  m_Monitor.VisibilitySet(false, nullptr);
  EXPECT_FALSE(m_Monitor.IsVisible());
  EXPECT_EQ(m_Processor->Calls(), Calls({"Stop"}));
  EXPECT_EQ(m_Viewer.Sent().back(), "visibility 0 1");
}

TEST_F(DisplayMonitor, FirstFrameTakesTheMonitorResolutionOnce) {
  Visible();
  Frame(0, 1280, 720);
  EXPECT_EQ(ViewerSection().Width, 1280);
  EXPECT_EQ(ViewerSection().Height, 720);
  Frame(0, 1280, 720);
  // The last number of Submit drops from 1 to 0 with the second frame, as the first one has
  // already changed the viewer's section from 1920x1080 to 1280x720.
  EXPECT_EQ(m_Processor->Calls(), Calls({"Submit(1280x720,1,1)", "Submit(1280x720,1,0)"}));
  // Once per visibility period: a later size is not followed.
  Frame(0, 640, 480);
  EXPECT_EQ(ViewerSection().Width, 1280);
}

// The first frame uses up the resolution update even when it takes the high quality path, so the
// normal frame after it is submitted with 0.
TEST_F(DisplayMonitor, HighQualityFirstConsumesTheResolutionUpdate) {
  Visible();
  Frame(FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY);
  Frame(0);
  EXPECT_EQ(m_Processor->Calls(), Calls({"HighQuality", "Submit(1920x1080,1,0)"}));
}

// With both flags set, high quality is tested first and the frame is used. A frame flagged as
// legacy alone is logged and reaches no processor call.
TEST_F(DisplayMonitor, HighQualityWinsOverLegacyAndLegacyIsDropped) {
  Visible();
  LogCapture log;
  Frame(FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY | FRAME_BUFFER_UPDATE_FLAG_LEGACY);
  Frame(FRAME_BUFFER_UPDATE_FLAG_LEGACY);
  EXPECT_EQ(m_Processor->Calls(), Calls({"HighQuality"}));
  EXPECT_TRUE(log.Contains("SEDeviceDisplayMonitor::FrameBufferUpdate dev-1 LEGACY - NOT SUPPORTED"));
}

// Before the monitor is visible both calls do nothing, for processor and viewer alike. Afterwards
// the pair makes the processor send a high quality picture twice.
TEST_F(DisplayMonitor, SectionsAttachAndDetachOnlyWhileVisible) {
  m_Monitor.SectionAttach(L"dev-2");
  m_Monitor.SectionDetach();
  EXPECT_TRUE(m_Processor->Calls().empty());
  EXPECT_TRUE(m_Viewer.Sent().empty());
  Visible();
  m_Monitor.SectionAttach(L"dev-2");
  m_Monitor.SectionDetach();
  EXPECT_EQ(m_Processor->Calls(), Calls({"Reset(dev-2)", "HighQuality", "Adjust", "HighQuality"}));
}

TEST_F(DisplayMonitor, DescriptionAndDisconnect) {
  // Parallel arrays: mode 1 is built from widths[1] and heights[1], giving 1280 x 720. The one
  // frame rate of 30 applies to the modes.
  const uint32_t widths[] = {1920, 1280, 1024, 800, 640};
  const uint32_t heights[] = {1080, 720, 768, 600, 480};
  ASSERT_TRUE(m_Monitor.SetMonitorDescription(5, widths, heights, 30));
  void* info = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(m_Monitor.GetMonitorDescription(&info, &size, nullptr, nullptr));
  EXPECT_EQ(size, 120u);
  const auto* description = static_cast<const MonitorDescriptionInfo*>(info);
  EXPECT_EQ(description->CountModes, 5u);
  EXPECT_EQ(description->Modes[1].CountPixelsHeight, 720u);
  EXPECT_EQ(description->Modes[3].CountFramesPerSec, 30u);

  Visible();
  m_Monitor.OnDisconnected();
  // A second disconnect is not filtered out, unlike a repeated visibility: processor, viewer and
  // loop are told twice.
  m_Monitor.OnDisconnected();
  EXPECT_FALSE(m_Monitor.IsVisible());
  // Having no description is not an error: the call succeeds with a null pointer and size 0.
  ASSERT_TRUE(m_Monitor.GetMonitorDescription(&info, &size, nullptr, nullptr));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(m_Processor->Calls(), Calls({"Stop", "Stop"}));
  EXPECT_EQ(m_Viewer.disconnects.load(), 2);
  Sync();
  EXPECT_EQ(m_Log.Matching("TouchUnplug(dev-1)").size(), 2u);
  EXPECT_EQ(m_Log.Matching("PenUnplug(dev-1)").size(), 2u);
}

// A monitor must accept a null processor and null events. The viewer is listed all the same, so
// anything sent to it by mistake would be seen.
TEST(DisplayMonitorWithoutProcessor, FramesGoNowhere) {
  FakeCommServiceDesktop viewer(L"m");
  SEListCommServicesDisplay list;
  list.Insert(&viewer, SEDisplayMonitorSection(L"m"));
  SEDeviceDisplayMonitor monitor(L"m", &list, nullptr, nullptr);
  const UpdateRegion region{0, 0, {0, 0, 64, 64}};
  monitor.FrameBufferUpdate({64, 64, 0, 60}, nullptr, 256, &region, 1, 0, 0);
  monitor.FrameBufferUpdate({64, 64, 0, 60}, nullptr, 256, &region, 1, 0, FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY);
  monitor.SectionAttach(L"x");
  // Neither the frames nor the attach reach the monitor's viewer.
  EXPECT_TRUE(viewer.Sent().empty());
  EXPECT_EQ(viewer.flowControlStarts + viewer.flowControlResets, 0);
}
