/*
 * Feeds captured frames to the display frame processor and inspects the fragments that recording
 * viewers receive. A submitted frame waits until the processor thread runs a pass: the thread
 * copies the changed regions, combines them into one update rectangle, encodes it in fragments,
 * sends these and waits for the viewer's acknowledgement. Tests hold or grant acknowledgements to
 * fix the moment at which frames and requests arrive. Frames are made from seeds and changed by
 * inverting rectangles, so a decoded fragment can be compared with the exact picture it should
 * show. The recordings grow over a test, so passes are found by their position, kFragments apiece.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "FakeH264Session.h"
#include "FrameRecordingDesktop.h"
#include "JpegCompare.h"
#include "L6Codec.h"
#include "L6FrameDirtyRegions.h"
#include "LogCapture.h"
#include "PLTrace.h"
#include "SEListCommServices.h"
#include "SEThreadFrameProcessorDisplay.h"
#include "SEUtil.h"
#include "ScreenLikeFrame.h"

// Kept outside the unnamed namespace so that gtest finds it when it prints a _RECT in a failed
// comparison.
std::ostream& operator<<(std::ostream& out, const _RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// A JPEG or raw pass yields this many fragments, so pass n, counted from 0, starts at index n * 4.
// The H.264 tests set one fragment instead.
constexpr size_t kFragments = 4;
const std::wstring kMonitor = L"Monitor-1";
const std::wstring kViewer = L"viewer-1";
constexpr _RECT kWhole{0, 0, kWidth, kHeight};

// Gives back one reference instead of deleting: the processor may still hold the buffer when the
// test lets go of it.
struct PixelBufferRelease {
  void operator()(platform::PixelBuffer* buffer) const { buffer->Release(); }
};
using Frame = std::unique_ptr<platform::PixelBuffer, PixelBufferRelease>;

Frame ScreenFrame(uint32_t seed, uint32_t width = kWidth, uint32_t height = kHeight) {
  Frame frame(platform::PixelBuffer::Create(width, height));
  ScreenLikeFrameFill(frame->BaseAddress(), width, height, frame->BytesPerRow(), seed);
  return frame;
}

// A copy of the frame with the rectangle's pixels inverted.
Frame Changed(const Frame& from, _RECT r) {
  Frame frame(platform::PixelBuffer::Create(from->Width(), from->Height()));
  // Copies whole rows including any padding, which relies on both buffers having the same row
  // length; they are created with the same size.
  std::copy_n(from->BaseAddress(), from->BytesPerRow() * from->Height(), frame->BaseAddress());
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = frame->BaseAddress() + y * frame->BytesPerRow();
    // Four bytes per pixel, all inverted: columns 100 to 110 are bytes 400 to 439 of the row, and
    // a value of 10 becomes 245. The large difference makes a missed copy show in the comparison.
    for (int32_t x = r.left * 4; x < r.right * 4; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
  }
  return frame;
}

// An empty list gives an empty vector, which Submit passes on as a null pointer; that means the
// whole frame, not "no change".
std::vector<UpdateRegion> Regions(std::initializer_list<_RECT> rects) {
  std::vector<UpdateRegion> regions;
  for (const _RECT& r : rects) regions.push_back({0, 0, r});
  return regions;
}

// The common starting point: a section of the frame's own size with update rectangles on, so that
// passes can be partial. Tests change single fields to see what each one does.
SEDisplayMonitorSectionSettings JpegSection() {
  SEDisplayMonitorSectionSettings section;
  section.Width = kWidth;
  section.Height = kHeight;
  section.Quality = 70;
  section.Subsampling = TJSAMP_420;
  section.EncodingType = 4;
  section.FragmentCount = static_cast<int32_t>(kFragments);
  section.UpdateRects = true;
  return section;
}

_RECT Union(const std::vector<RecordedFragment>& fragments, size_t from, size_t to) {
  // Needs at least one fragment in [from, to). The result is the smallest rectangle around all of
  // them: {0, 0, 10, 10} and {20, 5, 30, 15} give {0, 0, 30, 15}, including the space between.
  _RECT r = fragments[from].rectangle;
  for (size_t i = from + 1; i < to; ++i) {
    const _RECT& next = fragments[i].rectangle;
    r = {std::min(r.left, next.left), std::min(r.top, next.top), std::max(r.right, next.right),
         std::max(r.bottom, next.bottom)};
  }
  return r;
}

bool Before(const _RECT& a, const _RECT& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; }

// The rectangles of fragments [from, from + 4), in frame order (workers
// finish in any order).
std::vector<_RECT> PassRectangles(const std::vector<RecordedFragment>& fragments, size_t from) {
  std::vector<_RECT> rectangles;
  // Stops at the end of the recording, so a pass that came up short gives a shorter list and fails
  // the comparison instead of reading past the vector.
  for (size_t i = from; i < from + kFragments && i < fragments.size(); ++i) rectangles.push_back(fragments[i].rectangle);
  std::sort(rectangles.begin(), rectangles.end(), Before);
  return rectangles;
}

// The fragments the codec cuts from the update rectangle, in frame order.
std::vector<_RECT> FragmentsOf(const _RECT& update) {
  std::vector<_RECT> rectangles;
  // The expected cut comes from the codec itself. Comparing with it tests which update rectangle
  // the processor chose, not how the codec divides one.
  for (size_t i = 0; i < kFragments; ++i) rectangles.push_back(L6Codec::FragmentGet(update, kFragments, i, kWidth, kHeight));
  std::sort(rectangles.begin(), rectangles.end(), Before);
  return rectangles;
}

bool Contains(const _RECT& outer, const _RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

JpegComparison Decode(const RecordedFragment& fragment, const Frame& source) {
  // The first source pixel of the fragment: for top 10 and left 80 that is ten rows down and 320
  // bytes in. The comparison then walks on with the frame's row length, not the fragment's.
  const uint8_t* origin = source->BaseAddress() + fragment.rectangle.top * source->BytesPerRow() +
                          fragment.rectangle.left * 4;
  return JpegCompareWithSource(fragment.payload.data(), fragment.payload.size(), origin, source->BytesPerRow());
}

// Every fragment of [from, to) is a JPEG of its rectangle of the source.
void ExpectDecodesTo(const std::vector<RecordedFragment>& fragments, size_t from, size_t to, const Frame& source,
                     double psnrMin, int maxDifference) {
  for (size_t i = from; i < to; ++i) {
    const RecordedFragment& fragment = fragments[i];
    const JpegComparison result = Decode(fragment, source);
    // Leaves this helper at the first fragment that does not decode, but not the calling test,
    // which runs on with the failure recorded.
    ASSERT_TRUE(result.decoded) << i;
    EXPECT_EQ(result.width, fragment.rectangle.right - fragment.rectangle.left) << i;
    EXPECT_EQ(result.height, fragment.rectangle.bottom - fragment.rectangle.top) << i;
    // The first limit judges the average error, the second the worst single value. Regular passes
    // use 28 and 255, where 255 sets no bound on a single value; high-quality passes must reach 40
    // and stay within 24.
    EXPECT_GE(result.psnr, psnrMin) << i << " " << fragment.rectangle;
    EXPECT_LE(result.maxDifference, maxDifference) << i << " " << fragment.rectangle;
  }
}

int SubsamplingOf(const RecordedFragment& fragment) {
  // The subsampling starts at -1, which is none of the values the tests expect, so a payload
  // without a readable header does not pass as a match.
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = -1, colorspace = 0;
  tjDecompressHeader3(handle, fragment.payload.data(), fragment.payload.size(), &width, &height, &subsampling,
                      &colorspace);
  tjDestroy(handle);
  return subsampling;
}

class FrameProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raised levels let the tests read the processor's trace lines as proof of what ran and in
    // which order.
    SEUtilDebugLevelSet(1 | 16 | 0x20 | 0x100 | 0x2000, 0, nullptr);
    SLIUtilDebugLevelSet(1, nullptr);
  }
  void TearDown() override {
    // Comes first: a pass still waiting for an acknowledgement would otherwise keep the thread
    // from ending in Stop. Two tests also call TearDown between their cases, so it has to work
    // repeatedly and without a processor.
    m_Viewer.AcknowledgementsRelease();
    if (m_Processor) m_Processor->Stop();
    m_Processor.reset();
    platform::H264SessionFactorySet(nullptr);
    SEUtilDebugLevelSet(0, 0, nullptr);
    SLIUtilDebugLevelSet(0, nullptr);
  }

  void ViewerInsert(const SEDisplayMonitorSectionSettings& settings) {
    SEDisplayMonitorSection section(kMonitor);
    section.SettingsSet(settings);
    m_List.Insert(&m_Viewer, section);
  }
  void Start(const SEDisplayMonitorSectionSettings& settings = JpegSection()) {
    // The viewer is in the list before the thread starts, so the first adjust finds its section
    // and builds a pipeline. A viewer added later needs TriggerPipelinesAdjust.
    ViewerInsert(settings);
    StartWithoutViewer();
  }
  void StartWithoutViewer() {
    m_Processor = std::make_unique<SEThreadFrameProcessorDisplay>(kMonitor, &m_List);
    // Starts as true so that the check below proves Start wrote false into it.
    bool flag = true;
    ASSERT_TRUE(m_Processor->Start(&m_RenderAdapter, &flag));
    EXPECT_FALSE(flag);
  }
  void Submit(const Frame& frame, const std::vector<UpdateRegion>& regions, bool adjust = false) {
    // The mode follows the frame, not the section, so a frame of 800 by 600 for a section of 640
    // by 480 is announced with its real size.
    const MonitorDescriptionMode mode{frame->Width(), frame->Height(), 0, 60};
    m_Processor->SubmitFrameRegular(mode, frame.get(), regions.empty() ? nullptr : regions.data(),
                                    static_cast<uint32_t>(regions.size()), adjust);
  }
  std::vector<RecordedFragment> Fragments() const { return m_Viewer.Fragments(); }

  int m_RenderAdapter = 0;
  platform::FakeH264SessionFactory m_H264Factory;
  SEListCommServicesDesktop m_List;
  FrameRecordingDesktop m_Viewer{kViewer};
  FrameRecordingDesktop m_Twin{L"viewer-2"};
  FrameRecordingDesktop m_Other{L"viewer-3"};
  // Declared last and so destroyed first: it works with the list, and the list holds plain
  // pointers to the viewers above.
  std::unique_ptr<SEThreadFrameProcessorDisplay> m_Processor;
};

TEST_F(FrameProcessor, FramesDuringAPassGiveOneFurtherPassWithAllTheirRegions) {
  Start();
  m_Viewer.AcknowledgementsHold();
  const Frame first = ScreenFrame(1);
  Submit(first, Regions({{10, 10, 20, 20}}));
  // Once the viewer is being waited for, the pass has sent its fragments and stands still. The
  // exact counts below depend on that, as do the three frames arriving during the pass.
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(1));
  ASSERT_EQ(Fragments().size(), kFragments);

  // The pass waits for its acknowledgement; three frames arrive meanwhile.
  const Frame second = Changed(first, {100, 100, 110, 110});
  // Each frame builds on the one before, so the fourth contains all the changes. A single pass
  // over it can therefore satisfy all three region lists.
  const Frame third = Changed(second, {500, 300, 510, 310});
  const Frame fourth = Changed(third, {200, 400, 210, 410});
  Submit(second, Regions({{100, 100, 110, 110}}));
  Submit(third, Regions({{500, 300, 510, 310}}));
  Submit(fourth, Regions({{200, 400, 210, 410}}));
  m_Viewer.AcknowledgementsGrant(1);
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(2));
  std::vector<RecordedFragment> fragments = Fragments();
  ASSERT_EQ(fragments.size(), 2 * kFragments);
  const _RECT covered = Union(fragments, kFragments, 2 * kFragments);
  // The three regions together reach from 100, 100 to 510, 410. Covering that shows no region was
  // lost; not covering the whole frame shows the pass did not simply fall back to everything.
  EXPECT_TRUE(Contains(covered, {100, 100, 510, 410})) << covered;
  EXPECT_FALSE(Contains(covered, kWhole)) << covered;
  for (size_t i = kFragments; i < 2 * kFragments; ++i) {
    // The value counts the frames joined to the first one, so three frames give 2.
    EXPECT_EQ(fragments[i].captureCount, 2u);  // three frames in the batch
    EXPECT_GT(fragments[i].captureTimeFirst, 0);
    EXPECT_GE(fragments[i].captureTimeLast, fragments[i].captureTimeFirst);
  }
  ExpectDecodesTo(fragments, kFragments, 2 * kFragments, fourth, 28, 255);

  // No third regular pass: the next fragments are the high-quality ones.
  m_Processor->TriggerFrameHighQuality();
  // One grant ends the waiting regular pass and two serve the high-quality passes. With the first
  // two passes that makes four waits and 16 fragments, the last eight without subsampling.
  m_Viewer.AcknowledgementsGrant(3);
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(4));
  fragments = Fragments();
  ASSERT_EQ(fragments.size(), 4 * kFragments);
  for (size_t i = 2 * kFragments; i < fragments.size(); ++i) EXPECT_EQ(SubsamplingOf(fragments[i]), TJSAMP_444) << i;
}

TEST_F(FrameProcessor, AllZeroRegionsDropTheFrameAndNoListMeansTheWholeFrame) {
  Start();
  LogCapture log;
  const Frame frame = ScreenFrame(1);
  // No regions, so Submit hands over a null pointer. The list of two empty rectangles further down
  // is a different case: it claims changes but names none, and the frame is refused.
  Submit(frame, {});
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(1));
  std::vector<RecordedFragment> fragments = Fragments();
  ASSERT_EQ(fragments.size(), kFragments);
  EXPECT_EQ(PassRectangles(fragments, 0), FragmentsOf(kWhole));

  const Frame dropped = Changed(frame, {100, 100, 164, 164});
  Submit(dropped, Regions({{0, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_TRUE(log.Contains("SEThreadFrameProcessorDisplay::SourceUpdateRegionsValidate_ 0;0;0;0 CountUpdateRegions:2\n"));
  EXPECT_TRUE(
      log.Contains("SEThreadFrameProcessorDisplay::SubmitFrameRegular failed! SourceUpdateRegionsValidate_ Monitor-1 \n"));
  // Nothing was queued or copied: the high-quality passes come next, with no
  // capture time, and show the first frame.
  m_Processor->TriggerFrameHighQuality();
  // The third wait can be reached only by the two high-quality passes, as the dropped frame
  // started none of its own.
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(3));
  fragments = Fragments();
  ASSERT_EQ(fragments.size(), 3 * kFragments);
  for (size_t i = kFragments; i < fragments.size(); ++i) {
    EXPECT_EQ(SubsamplingOf(fragments[i]), TJSAMP_444) << i;
    EXPECT_EQ(fragments[i].captureTimeLast, 0) << i;
  }
  // Compared with the first frame, so the square of the dropped frame must not be visible.
  ExpectDecodesTo(fragments, kFragments, fragments.size(), frame, 40, 24);

  // The next frame tells only its own change; the dropped frame's change is
  // picked up with it all the same.
  const Frame next = Changed(dropped, {400, 300, 464, 364});
  Submit(next, Regions({{400, 300, 464, 364}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(4 * kFragments));
  m_Processor->TriggerFrameHighQuality();
  ASSERT_TRUE(m_Viewer.WaitFragments(6 * kFragments));
  // Here the reference holds both squares, though only the second was ever named in an accepted
  // region list: a high-quality pass reads the latest buffer whole.
  ExpectDecodesTo(Fragments(), 4 * kFragments, 6 * kFragments, next, 40, 24);
}

TEST_F(FrameProcessor, ResetRunsBeforeTheFrameThatFollowsIt) {
  Start();
  m_Viewer.AcknowledgementsHold();
  const Frame first = ScreenFrame(1);
  Submit(first, Regions({{10, 10, 20, 20}}));
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(1));
  LogCapture log;
  // The frame is submitted before the reset is asked for, while the first pass is still held. The
  // order in which they run is therefore the thread's choice and not the order of arrival.
  Submit(Changed(first, {300, 300, 340, 340}), Regions({{300, 300, 340, 340}}));
  m_Processor->TriggerPipelineReset(kViewer);
  m_Viewer.AcknowledgementsGrant(1);
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(2));
  const std::vector<std::string> sent = m_Viewer.Sent();
  // Ten entries: a reset at 0, four frames at 1 to 4, the requested reset at 5 and four frames at
  // 6 to 9.
  ASSERT_EQ(sent.size(), 2 + 2 * kFragments);
  EXPECT_EQ(sent[0], "fragment reset");  // the adjust before the first frame
  EXPECT_EQ(sent[1 + kFragments], "fragment reset") << "reset must come before the second frame";
  for (size_t i : {size_t{1}, 2 + kFragments}) EXPECT_EQ(sent[i].rfind("frame ", 0), 0u) << sent[i];
  EXPECT_EQ(m_Viewer.flowControlResets.load(), 2);
  // The reset rebuilt the viewer's pipeline.
  EXPECT_TRUE(log.Contains("RESET/UNINITIALIZE - DISPLAY:Monitor-1"));
  const std::vector<std::string> order = log.Lines("SEThreadFrameProcessorDisplay::Run PIPELINE");
  // The capture began after the first pass was under way, so just the reset and the pass after it
  // are listed, in that order.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_NE(order[0].find("PIPELINE RESET"), std::string::npos);
  EXPECT_NE(order[1].find("PIPELINES PROCESS"), std::string::npos);
}

TEST_F(FrameProcessor, HighQualityEncodesTheWholeFrameTwiceAtFullQualityWithoutSubsampling) {
  struct Case {
    int32_t subsampling;
    int expected;
  };
  for (const Case& c : {Case{TJSAMP_420, TJSAMP_444}, Case{TJSAMP_GRAY, TJSAMP_GRAY}}) {
    SCOPED_TRACE(c.subsampling);
    // The viewer and its list outlive the case, so the old processor must be gone and the list
    // emptied before the same viewer is inserted with other settings. TearDown also clears the
    // trace level, hence the next line.
    TearDown();
    SEUtilDebugLevelSet(1, 0, nullptr);
    m_List.RemoveAll();
    SEDisplayMonitorSectionSettings section = JpegSection();
    section.Subsampling = c.subsampling;
    Start(section);
    const Frame frame = ScreenFrame(5);
    // The viewer keeps the recordings of earlier cases. In the first case this is 0 + 4 and the
    // case ends at 12 fragments; the second then starts from 12 + 4 = 16.
    const size_t before = Fragments().size() + kFragments;
    Submit(frame, Regions({{10, 10, 20, 20}}));
    ASSERT_TRUE(m_Viewer.WaitFragments(before));
    m_Processor->TriggerFrameHighQuality();
    ASSERT_TRUE(m_Viewer.WaitFragments(before + 2 * kFragments));
    const std::vector<RecordedFragment> fragments = Fragments();
    ASSERT_EQ(fragments.size(), before + 2 * kFragments);
    for (size_t pass : {before, before + kFragments}) EXPECT_EQ(PassRectangles(fragments, pass), FragmentsOf(kWhole));
    for (size_t i = before; i < fragments.size(); ++i) EXPECT_EQ(SubsamplingOf(fragments[i]), c.expected) << i;
    // The gray case is left out, as a picture without colour cannot match the coloured source
    // within these limits.
    if (c.expected == TJSAMP_444) ExpectDecodesTo(fragments, before, fragments.size(), frame, 40, 24);
  }
}

TEST_F(FrameProcessor, AViewerThatDroppedFramesGetsTheWholePictureOnce) {
  Start();
  const Frame first = ScreenFrame(1);
  Submit(first, Regions({{10, 10, 20, 20}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  // Its connection dropped frames: the next pass brings everything again,
  // copied whole, with what the frame's regions do not tell, at the section's
  // quality.
  m_Viewer.refreshWanted = true;
  // Two squares change but the frame names just the first. Matching this frame everywhere is
  // possible only if the refresh copied the whole buffer.
  const Frame second = Changed(Changed(first, {100, 100, 110, 110}), {400, 300, 464, 364});
  Submit(second, Regions({{100, 100, 110, 110}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(2 * kFragments));
  const Frame third = Changed(second, {200, 200, 210, 210});
  Submit(third, Regions({{200, 200, 210, 210}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(3 * kFragments));
  const std::vector<RecordedFragment> fragments = Fragments();
  EXPECT_EQ(PassRectangles(fragments, kFragments), FragmentsOf(kWhole));
  ExpectDecodesTo(fragments, kFragments, 2 * kFragments, second, 28, 255);
  for (size_t i = kFragments; i < 2 * kFragments; ++i) EXPECT_EQ(SubsamplingOf(fragments[i]), TJSAMP_420) << i;
  // The refresh is used up by one pass: the third frame is sent as a partial update again.
  EXPECT_FALSE(Contains(Union(fragments, 2 * kFragments, 3 * kFragments), kWhole));
}

// A pass whose target could not be filled leaves the viewer's refresh due,
// and the next pass brings the whole frame for it.
TEST_F(FrameProcessor, ARefreshStaysDueUntilAWholeFrameGotUnderWay) {
  ViewerInsert(JpegSection());
  const Frame frame = ScreenFrame(1);
  SEDisplayPipeline pipeline(kMonitor, &m_List, JpegSection());
  ASSERT_TRUE(pipeline.Initialize(frame.get(), &m_RenderAdapter));
  // Runs one pass by hand in the order the stages need. Whether a refresh is due is asked first,
  // because the answer decides both the update rectangle and the way encoding starts; the target
  // is released only after the transmitter has finished with it.
  const auto pass = [&](platform::PixelBufferRef pixels) {
    const bool whole = pipeline.FrameRefreshDue(kMonitor, &m_List);
    pipeline.Stage01TargetsAcquire(pixels);
    pipeline.Stage02UpdateRectangleCombine({}, whole);
    pipeline.Stage03EncodingStart(false, whole);
    pipeline.TransmitterSubmit(0, 0, 0);
    pipeline.TransmitterWait();
    pipeline.TargetRelease();
    return whole;
  };
  m_Viewer.refreshWanted = true;
  LogCapture log;
  // Nothing to copy from: stage 1 fails, and stage 3 on the missing input.
  EXPECT_TRUE(pass(nullptr));
  EXPECT_TRUE(log.Contains("SEDisplayPipeline::Stage01TargetsAcquire failed! m_FrameTarget.Acquire\n"));
  EXPECT_TRUE(log.Contains("SEDisplayPipeline::Stage03EncodingStart failed!\n"));
  EXPECT_TRUE(Fragments().empty());
  EXPECT_TRUE(pass(frame.get())) << "the refresh was lost with the failed pass";
  ASSERT_EQ(Fragments().size(), kFragments);
  EXPECT_EQ(PassRectangles(Fragments(), 0), FragmentsOf(kWhole));
  for (const RecordedFragment& fragment : Fragments()) EXPECT_EQ(SubsamplingOf(fragment), TJSAMP_420);
  EXPECT_FALSE(pass(frame.get())) << "a refresh that was brought is not due again";
  pipeline.Uninitialize(kMonitor);
}

TEST_F(FrameProcessor, FlowControlPacesThePipeline) {
  Start();
  m_Viewer.AcknowledgementsHold();
  std::atomic<bool> feeding{true};
  const Frame base = ScreenFrame(1);
  std::thread feeder([&] {
    for (uint32_t i = 0; feeding; ++i) {
      // The remainders keep the square inside the frame: the largest left is 544, ending at 608 of
      // 640, and the largest top is 392, ending at 456 of 480.
      const _RECT r{static_cast<int32_t>(i * 16 % 560), static_cast<int32_t>(i * 8 % 400), 0, 0};
      const _RECT changed{r.left, r.top, r.left + 64, r.top + 64};
      Submit(Changed(base, changed), Regions({changed}));
    }
  });
  // The feeder submits without pause, yet after n waits there are exactly n * 4 fragments. Without
  // the hold, a new pass would already have added to them.
  for (int pass = 1; pass <= 5; ++pass) {
    ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(pass));
    // The pass holds until its acknowledgement: nothing runs ahead.
    EXPECT_EQ(Fragments().size(), pass * kFragments);
    EXPECT_EQ(m_Viewer.flowControlStarts.load(), pass);
    m_Viewer.AcknowledgementsGrant(1);
  }
  feeding = false;
  // Later passes may still be waiting, so the hold is lifted for good before the feeder is joined.
  m_Viewer.AcknowledgementsRelease();
  feeder.join();
}

TEST_F(FrameProcessor, RegionCopiesKeepEveryFragmentTrueToItsFrame) {
  Start();
  const Frame first = ScreenFrame(1);
  Submit(first, {});
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  ExpectDecodesTo(Fragments(), 0, kFragments, first, 28, 255);

  // Two squares far apart, sent in separate frames, so the second partial copy does not touch the
  // area of the first.
  const _RECT a{300, 200, 364, 264}, b{20, 400, 52, 432};
  const Frame second = Changed(first, a);
  Submit(second, Regions({a}));
  ASSERT_TRUE(m_Viewer.WaitFragments(2 * kFragments));
  std::vector<RecordedFragment> fragments = Fragments();
  EXPECT_TRUE(Contains(Union(fragments, kFragments, 2 * kFragments), a));
  // The update rectangle is larger than the square, so its fragments also show pixels that this
  // frame's copy did not bring. They must still match, which means the target keeps the earlier
  // content.
  ExpectDecodesTo(fragments, kFragments, 2 * kFragments, second, 28, 255);

  const Frame third = Changed(second, b);
  Submit(third, Regions({b}));
  ASSERT_TRUE(m_Viewer.WaitFragments(3 * kFragments));
  fragments = Fragments();
  EXPECT_TRUE(Contains(Union(fragments, 2 * kFragments, 3 * kFragments), b));
  ExpectDecodesTo(fragments, 2 * kFragments, 3 * kFragments, third, 28, 255);

  // A whole-frame pass shows the third frame everywhere: the partial copies
  // left nothing stale behind.
  m_Processor->TriggerFrameHighQuality();
  ASSERT_TRUE(m_Viewer.WaitFragments(5 * kFragments));
  ExpectDecodesTo(Fragments(), 3 * kFragments, 5 * kFragments, third, 40, 24);
}

TEST_F(FrameProcessor, TargetsCopyTheTellingRegionsOnlyAndHighQualityCopiesTheWholeFrame) {
  Start();
  const Frame first = ScreenFrame(1);
  Submit(first, {});
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  // The second frame also differs between its two regions, where it does not
  // tell: a copy of the regions' union would carry that over into the pass's
  // update rectangle (which spans both), a copy of the regions does not.
  const _RECT a{10, 10, 74, 74}, b{500, 400, 564, 464}, between{250, 200, 314, 264};
  // The picture the viewer should get at first: both named squares changed and the space between
  // them still old. The buffer really submitted holds one change more.
  const Frame told = Changed(Changed(first, a), b);
  const Frame second = Changed(told, between);
  Submit(second, Regions({a, b}));
  ASSERT_TRUE(m_Viewer.WaitFragments(2 * kFragments));
  std::vector<RecordedFragment> fragments = Fragments();
  ASSERT_TRUE(Contains(Union(fragments, kFragments, 2 * kFragments), between));
  ExpectDecodesTo(fragments, kFragments, 2 * kFragments, told, 28, 255);
  // The high-quality passes copy the whole frame: what the regions did not
  // tell is shown too.
  m_Processor->TriggerFrameHighQuality();
  ASSERT_TRUE(m_Viewer.WaitFragments(4 * kFragments));
  ExpectDecodesTo(Fragments(), 2 * kFragments, 4 * kFragments, second, 40, 24);
}

TEST_F(FrameProcessor, TheCapturedBufferIsHeldUntilANewerOneComesNotCopied) {
  Start();
  const Frame first = ScreenFrame(1);
  Submit(first, {});
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  // A pass holds the buffer for its copies too: counted once the pass let go.
  EXPECT_TRUE(EventuallyTrue([&] { return first->RetainCount() == 2u; }))
      << first->RetainCount() << ": the intermediate frame holds the captured buffer";
  const Frame second = Changed(first, {100, 100, 164, 164});
  Submit(second, Regions({{100, 100, 164, 164}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(2 * kFragments));
  EXPECT_TRUE(EventuallyTrue([&] { return first->RetainCount() == 1u && second->RetainCount() == 2u; }))
      << first->RetainCount() << ", " << second->RetainCount()
      << ": a newer frame lets the older go back to the capture";
  ExpectDecodesTo(Fragments(), kFragments, 2 * kFragments, second, 28, 255);
  // No newer frame will come to replace the second one, so its reference can be given back only by
  // the stop.
  m_Processor->Stop();
  EXPECT_EQ(second->RetainCount(), 1u) << "Stop lets go of the last";
}

TEST_F(FrameProcessor, EachSectionHasItsPipelineAndEqualSectionsShareOne) {
  SEDisplayMonitorSectionSettings raw = JpegSection();
  // The same section apart from its encoding, which is enough to need a pipeline of its own.
  raw.EncodingType = 1;
  FrameRecordingDesktop& twin = m_Twin;
  FrameRecordingDesktop& other = m_Other;
  SEDisplayMonitorSection section(kMonitor);
  section.SettingsSet(JpegSection());
  // Both are inserted before Start adds the fixture's viewer with the plain JPEG section. The
  // thread then meets three viewers but just two different sections.
  m_List.Insert(&twin, section);
  section.SettingsSet(raw);
  m_List.Insert(&other, section);
  LogCapture log;
  Start();
  const Frame frame = ScreenFrame(4);
  Submit(frame, {});
  for (FrameRecordingDesktop* viewer : {&m_Viewer, &twin, &other}) ASSERT_TRUE(viewer->WaitFlowControlWaits(1));
  // The viewers that share a pipeline each receive the full set of fragments; sharing saves the
  // encoding, not the sending.
  EXPECT_EQ(m_Viewer.Fragments().size(), kFragments);
  EXPECT_EQ(twin.Fragments().size(), kFragments);
  EXPECT_EQ(PassRectangles(other.Fragments(), 0), FragmentsOf(kWhole));
  ExpectDecodesTo(twin.Fragments(), 0, kFragments, frame, 28, 255);
  // Nothing is torn down while the processor runs, so the lines counted after Stop belong to the
  // shutdown. Three viewers leave two lines, one for each pipeline.
  EXPECT_EQ(log.Lines("RESET/UNINITIALIZE").size(), 0u);
  m_Processor->Stop();
  // Two pipelines went down with the thread.
  EXPECT_EQ(log.Lines("RESET/UNINITIALIZE - DISPLAY:Monitor-1").size(), 2u);
}

TEST_F(FrameProcessor, RawRowsArriveAsTheyAreInTheFrame) {
  SEDisplayMonitorSectionSettings section = JpegSection();
  section.EncodingType = 1;
  Start(section);
  const Frame frame = ScreenFrame(7);
  Submit(frame, Regions({{10, 10, 20, 20}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  const std::vector<RecordedFragment> fragments = Fragments();
  // The frame names a square of 10 by 10, but raw encoding sends everything. The same region with
  // JPEG gives the small rectangle {0, 10, 80, 74}.
  EXPECT_EQ(PassRectangles(fragments, 0), FragmentsOf(kWhole));
  for (size_t i = 0; i < kFragments; ++i) {
    const RecordedFragment& fragment = fragments[i];
    const int32_t rows = fragment.rectangle.bottom - fragment.rectangle.top;
    ASSERT_EQ(fragment.payload.size(), static_cast<size_t>(rows) * fragment.pitch);
    // Rows are compared one by one over 640 * 4 = 2560 bytes, because the fragment and the frame
    // may have different row lengths. Starting at column 0 relies on fragments as wide as the
    // frame.
    for (int32_t y = 0; y < rows; ++y)
      ASSERT_TRUE(std::equal(frame->BaseAddress() + (fragment.rectangle.top + y) * frame->BytesPerRow(),
                             frame->BaseAddress() + (fragment.rectangle.top + y) * frame->BytesPerRow() + kWidth * 4,
                             fragment.payload.data() + y * fragment.pitch))
          << i << " row " << y;
  }
}

// The update rectangle of a frame whose only region is r, by section.
TEST_F(FrameProcessor, UpdateRectangleFollowsTheSection) {
  // Asks the region class for the rectangle it would make of r, so that the mirror case does not
  // have to repeat its rounding.
  auto combined = [](const _RECT& r) {
    L6FrameDirtyRegions set;
    const UpdateRegion region{0, 0, r};
    set.Initialize(kWidth, kHeight, &region, 1);
    return set.UpdateRectanglesCombine({0, 0, 0, 0});
  };
  struct Case {
    const char* name;
    void (*change)(SEDisplayMonitorSectionSettings&);
    uint32_t frameWidth, frameHeight;
    _RECT region;
    _RECT expected;
  };
  const _RECT mirrored = combined({100, 0, 300, 64});
  // In the first case the square of 10 grows to 64 by 64, from 10 to 74 both ways, and its sides
  // then move out to 0 and 80. Mirroring swaps the sides: a span of 100 to 300 becomes 640 - 300 =
  // 340 to 640 - 100 = 540. The other cases cannot map a region simply and fall back to the whole
  // frame.
  const Case cases[] = {
      {"minimum size and alignment", [](SEDisplayMonitorSectionSettings&) {}, kWidth, kHeight, {10, 10, 20, 20},
       {0, 10, 80, 74}},
      {"offset", [](SEDisplayMonitorSectionSettings& s) { s.OffsetX = 1; }, kWidth, kHeight, {10, 10, 20, 20}, kWhole},
      {"rotation", [](SEDisplayMonitorSectionSettings& s) { s.Rotation = 90; }, kWidth, kHeight, {10, 10, 20, 20},
       kWhole},
      {"no update rectangles", [](SEDisplayMonitorSectionSettings& s) { s.UpdateRects = false; }, kWidth, kHeight,
       {10, 10, 20, 20}, kWhole},
      {"other resolution", [](SEDisplayMonitorSectionSettings&) {}, 800, 600, {10, 10, 20, 20}, kWhole},
      {"mirror", [](SEDisplayMonitorSectionSettings& s) { s.MirrorFlip = true; }, kWidth, kHeight, {100, 0, 300, 64},
       {kWidth - mirrored.right, mirrored.top, kWidth - mirrored.left, mirrored.bottom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new processor, so that its first pass is not influenced by the target or
    // the section of the case before.
    TearDown();
    SEUtilDebugLevelSet(1, 0, nullptr);
    m_List.RemoveAll();
    SEDisplayMonitorSectionSettings section = JpegSection();
    c.change(section);
    Start(section);
    // Recordings of earlier cases remain, so this case's pass starts at the present count.
    const size_t before = Fragments().size();
    Submit(ScreenFrame(1, c.frameWidth, c.frameHeight), Regions({c.region}));
    ASSERT_TRUE(m_Viewer.WaitFragments(before + kFragments));
    EXPECT_EQ(PassRectangles(Fragments(), before), FragmentsOf(c.expected));
  }
}

TEST_F(FrameProcessor, WithoutPipelinesPendingFramesCollapseIntoOneWholeFrame) {
  StartWithoutViewer();
  LogCapture log;
  const Frame frame = ScreenFrame(1);
  constexpr size_t kFrames = 30;
  for (size_t i = 0; i < kFrames; ++i) Submit(frame, Regions({{10, 10, 20, 20}}));
  // The high-quality request runs after every pending frame pass: once both
  // of its passes found no pipeline, every frame went through one.
  m_Processor->TriggerFrameHighQuality();
  // The search begins at the line of the high-quality request, because the frame passes before it
  // log the same failure and would be counted too. While that line is not there yet, the range is
  // empty, the count is 0 and the polling goes on.
  ASSERT_TRUE(EventuallyTrue([&] {
    const std::vector<std::string> lines = log.Lines("SEThreadFrameProcessorDisplay::");
    const auto request = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("IMAGE HIGH QUALITY ENCODE") != std::string::npos;
    });
    return std::count_if(request, lines.end(), [](const std::string& line) {
             return line.find("PipelinesProcess_ failed! No pipelines") != std::string::npos;
           }) == 2;
  }));
  EXPECT_TRUE(log.Contains("SEThreadFrameProcessorDisplay::Run PIPELINE ADJUST failed! 0 sections\n"));

  ViewerInsert(JpegSection());
  // Inserting a viewer does not build its pipeline; without this request the next frame would
  // again find none.
  m_Processor->TriggerPipelinesAdjust();
  Submit(frame, Regions({{10, 10, 20, 20}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(kFragments));
  const std::vector<RecordedFragment> fragments = Fragments();
  // The frame names a small square, but the new viewer has seen nothing yet, and the unsent frames
  // before it have turned the pending update into a whole one.
  EXPECT_EQ(PassRectangles(fragments, 0), FragmentsOf(kWhole));
  for (size_t i = 0; i < kFragments; ++i)
    EXPECT_EQ(fragments[i].captureCount, 0u) << "unsent frames are no part of the batch";
}

TEST_F(FrameProcessor, UnknownEncodingEndsThePassWithoutFragments) {
  SEDisplayMonitorSectionSettings section = JpegSection();
  // No encoder belongs to this value. The pass must still get as far as flow control, so that the
  // thread is not stuck and the wait below ends.
  section.EncodingType = 9;
  LogCapture log;
  Start(section);
  Submit(ScreenFrame(1), {});
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(1));
  EXPECT_TRUE(log.Contains("SEDisplayPipeline::Stage03EncodingStart failed!\n"));
  EXPECT_TRUE(Fragments().empty());
}

TEST_F(FrameProcessor, H264FrameWithoutOutputSendsErrorFive) {
  // Installed before Start, so that the encoder is made from the fake. TearDown takes it out again
  // while the factory member still exists.
  platform::H264SessionFactorySet(&m_H264Factory);
  SEDisplayMonitorSectionSettings section = JpegSection();
  section.EncodingType = 5;
  section.FragmentCount = 1;
  // The first frame gives output and the second is dropped by the encoder, so one fragment arrives
  // and the failure can be told apart from an encoder that never worked.
  m_H264Factory.Script({platform::FakeH264FrameAction::Output, platform::FakeH264FrameAction::Dropped});
  Start(section);
  Submit(ScreenFrame(1), {});
  ASSERT_TRUE(m_Viewer.WaitFragments(1));
  Submit(ScreenFrame(2), {});
  // Waits for the second pass, not for a fragment, because the dropped frame brings none.
  ASSERT_TRUE(m_Viewer.WaitFlowControlWaits(2));
  const std::vector<std::string> sent = m_Viewer.Sent();
  EXPECT_EQ(sent.back(), "error 5");
  EXPECT_EQ(Fragments().size(), 1u);
}

// A viewer that dropped H.264 frames gets a key frame of the regular session,
// also at the section's quality 100: a viewer short of bandwidth would lose
// the high-quality session's frames too, and each switch rebuilds a session.
class FrameProcessorH264Refresh : public FrameProcessor, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FrameProcessorH264Refresh, IsAKeyFrameOfTheRegularSession) {
  platform::H264SessionFactorySet(&m_H264Factory);
  SEDisplayMonitorSectionSettings section = JpegSection();
  section.EncodingType = 5;
  section.FragmentCount = 1;
  // At 100 the section already asks for full quality, the case in which a refresh could most
  // easily be taken for a high-quality pass.
  section.Quality = GetParam();
  Start(section);
  const Frame first = ScreenFrame(1);
  Submit(first, Regions({{10, 10, 20, 20}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(1));
  m_Viewer.refreshWanted = true;
  const Frame second = Changed(first, {100, 100, 110, 110});
  Submit(second, Regions({{100, 100, 110, 110}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(2));
  Submit(Changed(second, {200, 200, 210, 210}), Regions({{200, 200, 210, 210}}));
  ASSERT_TRUE(m_Viewer.WaitFragments(3));
  const std::vector<platform::FakeH264SessionRecord> sessions = m_H264Factory.Sessions();
  // A second session would mean that the encoder was rebuilt for the refresh and once more for the
  // frame after it.
  ASSERT_EQ(sessions.size(), 1u) << "no high-quality session for a refresh";
  // One flag for each encoded frame: the second, submitted while the refresh was wanted, is forced
  // to be a key frame, and the third is an ordinary one again.
  EXPECT_EQ(sessions[0].forceFlags, (std::vector<bool>{false, true, false}));
}

INSTANTIATE_TEST_SUITE_P(Qualities, FrameProcessorH264Refresh, ::testing::Values(70, 100));

// H.264 at quality 0 makes no encoder: the section's viewers get error 4,
// and the pipeline's target goes before the context its buffers live in.
TEST_F(FrameProcessor, H264EncoderThatCannotBeMadeSendsErrorFour) {
  SEDisplayMonitorSectionSettings section = JpegSection();
  section.EncodingType = 5;
  section.FragmentCount = 1;
  section.Quality = 0;
  LogCapture log;
  Start(section);
  Submit(ScreenFrame(1), {});
  // Waits for anything sent: with no encoder there will be no fragment, and the error is the first
  // thing the viewer hears.
  ASSERT_TRUE(m_Viewer.WaitSent(1));
  EXPECT_EQ(m_Viewer.Sent().front(), "error 4");
  EXPECT_TRUE(log.Contains("SEDisplayPipeline::Initialize failed! pContext->EncoderH264Create\n"));
  // This line would appear if the context were released while the target's buffers were still in
  // it.
  EXPECT_FALSE(log.Contains("SLIContext::Release failed!"));
  EXPECT_TRUE(Fragments().empty());
}

TEST_F(FrameProcessor, TriggersAreRefusedWhileNotRunning) {
  // A processor of its own that is built but not started. The fixture's m_Processor stays empty,
  // so TearDown has nothing to stop and this test calls Stop itself.
  SEThreadFrameProcessorDisplay processor(kMonitor, &m_List);
  LogCapture log;
  processor.TriggerPipelinesAdjust();
  processor.TriggerFrameHighQuality();
  processor.TriggerPipelineReset(kViewer);
  const Frame frame = ScreenFrame(1);
  processor.SubmitFrameRegular({kWidth, kHeight, 0, 60}, frame.get(), nullptr, 0, false);
  // All four calls return without effect, each with a trace under its own name, so the log shows
  // which one was refused.
  for (const char* operation : {"SubmitFrameRegular", "TriggerPipelinesAdjust", "TriggerFrameHighQuality",
                                "TriggerPipelineReset"})
    EXPECT_TRUE(log.Contains(std::string("SEThreadFrameProcessorDisplay::") + operation +
                             " failed! Invalid pipeline\n"))
        << operation;
  // A stopped processor starts again and serves frames.
  ViewerInsert(JpegSection());
  // The flag pointer may be null. Stopping and starting the same object again shows that Stop
  // leaves it ready for use, which the fragments of the last frame confirm.
  ASSERT_TRUE(processor.Start(&m_RenderAdapter, nullptr));
  processor.Stop();
  ASSERT_TRUE(processor.Start(&m_RenderAdapter, nullptr));
  processor.SubmitFrameRegular({kWidth, kHeight, 0, 60}, frame.get(), nullptr, 0, false);
  EXPECT_TRUE(m_Viewer.WaitFragments(kFragments));
  processor.Stop();
}

}  // namespace
