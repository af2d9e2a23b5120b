// A display monitor over the real frame processor: captured frames reach the
// monitor's viewer as JPEG fragments of the frame.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <memory>

#include "FrameRecordingDesktop.h"
#include "JpegCompare.h"
#include "MainLoopHarness.h"
#include "SEDeviceDisplayMonitor.h"
#include "SEListCommServicesDisplay.h"
#include "SEThreadFrameProcessorDisplay.h"
#include "ScreenLikeFrame.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr size_t kFragments = 4;

class MonitorFramePath : public MainLoopHarness {
 protected:
  // The body runs after every member is built, so the monitor already holds its pointer to the
  // list when the viewer's section goes in. The section has to be there before the first frame, as
  // it carries the size, quality and fragment count that the test relies on.
  MonitorFramePath() {
    LoopStart();
    SEDisplayMonitorSection section(L"dev-1");
    SEDisplayMonitorSectionSettings settings;
    settings.Width = kWidth;
    settings.Height = kHeight;
    settings.Quality = 80;
    settings.Subsampling = TJSAMP_420;
    settings.EncodingType = 4;
    settings.FragmentCount = static_cast<int32_t>(kFragments);
    settings.UpdateRects = true;
    section.SettingsSet(settings);
    m_DisplayList.Insert(&m_Viewer, section);
    m_Frame = platform::PixelBuffer::Create(kWidth, kHeight);
    ScreenLikeFrameFill(m_Frame->BaseAddress(), kWidth, kHeight, m_Frame->BytesPerRow(), 3);
  }
  // Disconnecting comes before the release, so the fixture's hold on the pixels ends only after
  // the monitor has been told to stop.
  ~MonitorFramePath() override {
    m_Monitor.OnDisconnected();
    m_Frame->Release();
  }

  // Passes the same buffer each time with one update rectangle covering all 640 by 480 pixels, so
  // even an unchanged picture counts as fully changed. Only the flags differ between calls.
  void Frame(uint32_t flags) {
    const UpdateRegion region{0, 0, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)}};
    m_Monitor.FrameBufferUpdate({kWidth, kHeight, 0, 60}, m_Frame, static_cast<uint32_t>(m_Frame->BytesPerRow()),
                                &region, 1, 0, flags);
  }

  // Declaration order matters: members are destroyed in reverse, so the monitor and its frame
  // processor go before the list and the viewer they point to.
  FrameRecordingDesktop m_Viewer{L"viewer-1"};
  SEListCommServicesDisplay m_DisplayList;
  SEDeviceDisplayMonitor m_Monitor{L"dev-1", &m_DisplayList, &m_DeviceEvents,
                                   std::make_unique<SEThreadFrameProcessorDisplay>(L"dev-1", &m_DisplayList)};
  int m_Adapter = 0;
  void* m_pRenderAdapter = &m_Adapter;
  platform::PixelBuffer* m_Frame = nullptr;
};

TEST_F(MonitorFramePath, CapturedFramesReachTheViewerAsFragmentsOfTheFrame) {
  m_Monitor.VisibilitySet(true, &m_pRenderAdapter);
  Frame(0);
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  Frame(FRAME_BUFFER_UPDATE_FLAG_HIGH_QUALITY);
  // The count is cumulative: 4 fragments from the first frame and 8 more after the high-quality
  // one make 12.
  ASSERT_TRUE(m_Viewer.WaitFragments(3 * kFragments));
  for (const RecordedFragment& fragment : m_Viewer.Fragments()) {
    // Finds the fragment's top left pixel in the source, at 4 bytes a pixel. Rows are stepped by
    // the buffer's own stride, which may exceed 640 * 4 = 2560 bytes.
    const uint8_t* origin =
        m_Frame->BaseAddress() + fragment.rectangle.top * m_Frame->BytesPerRow() + fragment.rectangle.left * 4;
    const JpegComparison result =
        JpegCompareWithSource(fragment.payload.data(), fragment.payload.size(), origin, m_Frame->BytesPerRow());
    ASSERT_TRUE(result.decoded);
    EXPECT_EQ(result.width, fragment.rectangle.right - fragment.rectangle.left);
    // JPEG at quality 80 with halved chroma loses detail, so closeness is tested rather than
    // equality.
    EXPECT_GE(result.psnr, 28);
  }
  // Invisible: the processor stops, and frames go nowhere.
  m_Monitor.VisibilitySet(false, nullptr);
  Frame(0);
  EXPECT_EQ(m_Viewer.Fragments().size(), 3 * kFragments);
}

}  // namespace
