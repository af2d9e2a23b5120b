/*
 * Drives VirtualDisplayManager through its whole life on one thread: adding a display, searching
 * for it, capturing it, handing frames over and stopping. Queued work and timers move only when a
 * test calls RunPending or Advance on the fake dispatcher, so a test can stop the manager between
 * any two steps. The fake display server plays the system side, with scripted failures, and
 * records displays, streams and queries. Results are read from the server, the frame hand-off and
 * the trace lines. The last two tests use the exported handle functions instead of the class.
 */
#include "VirtualDisplayManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FakeDispatcher.h"
#include "FakeDisplayServer.h"
#include "FrameSamples.h"
#include "LogCapture.h"
#include "PLTrace.h"
#include "PLUPList.h"
#include "PlatformDispatch.h"
#include "VirtualDisplayManagerApi.h"

namespace {

using platform::DictArray;
using platform::DictValue;

// Preferences of this binary live in a private folder.
const bool kPrivatePreferences = [] {
  // mkdtemp writes the folder's real name over the X characters, so the buffer must be writable.
  // The initialiser runs before the tests do, and its result is checked by the first one.
  static char folder[] = "/tmp/tsview-vdm-XXXXXX";
  return mkdtemp(folder) && setenv("XDG_CONFIG_HOME", folder, 1) == 0;
}();

// Gives each test its own dispatcher, server, log, hand-off and manager. The destructor runs
// pending work to its end while the fakes still exist, so that no late step touches a destroyed
// one.
class VirtualDisplayManagerTest : public ::testing::Test {
 protected:
  VirtualDisplayManagerTest() {
    platform::DispatcherSet(&m_Dispatcher);
    // Many of the trace lines counted below are information and not errors, so both levels have to
    // be on.
    UtilDebugLevelSet(LD_ERROR | LD_INFO);
  }
  ~VirtualDisplayManagerTest() override {
    // Let every search, stop and follow-up finish before the fakes go.
    m_Dispatcher.Advance(2 * 60 * 1000);
    m_Manager.reset();
    // Dropping the manager may queue more work, which has to run while the fake dispatcher is
    // still installed.
    m_Dispatcher.RunPending();
    UtilDebugLevelSet(LD_ERROR);
    platform::DispatcherSet(nullptr);
  }

  bool AddDisplay(int width = 1920, int height = 1080, int fps = 60) {
    return m_Manager->addVirtualDisplay(2, width, height, fps, "tessaview Display 2");
  }
  // A manager capturing into m_HandOff.
  std::shared_ptr<platform::FakeCaptureStream> Capturing() {
    EXPECT_TRUE(AddDisplay());
    // A test may call this twice on the same server, so success means one stream more than before
    // and not one in total.
    const size_t before = m_Server.Streams().size();
    EXPECT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
    // Both the search and the start of capture are queued work; startStream alone leaves no stream
    // behind.
    m_Dispatcher.RunPending();
    const auto streams = m_Server.Streams();
    EXPECT_EQ(streams.size(), before + 1);
    // Returns null when no stream was added, so a caller never gets an older one by mistake.
    return streams.size() > before ? streams.back() : nullptr;
  }
  // Counts the lines that match since the test began. Checking the exact count also catches a step
  // that runs twice.
  size_t LinesWith(const std::string& text) const { return m_Log.Lines(text).size(); }
  // Looks at the newest display only, and is false when none was ever made.
  bool DisplayRemoved() const {
    const auto displays = m_Server.Displays();
    return !displays.empty() && displays.back().removed;
  }

  // Members are destroyed from the bottom up: the manager goes first, then the hand-off it writes
  // to, and the server and dispatcher last.
  platform::FakeDispatcher m_Dispatcher;
  platform::FakeDisplayServer m_Server;
  LogCapture m_Log;
  QueueUpdateFrameBuffer m_HandOff;
  std::shared_ptr<VirtualDisplayManager> m_Manager = std::make_shared<VirtualDisplayManager>();
};

TEST_F(VirtualDisplayManagerTest, DescriptorAndModesDescribeTheViewer) {
  ASSERT_TRUE(kPrivatePreferences);
  // Odd sizes show how the second mode is made: half of 1001 x 751 is cut down to 500 x 375.
  ASSERT_TRUE(m_Manager->addVirtualDisplay(2, 1001, 751, 30, "tessaview Display 2"));
  const auto displays = m_Server.Displays();
  ASSERT_EQ(displays.size(), 1u);
  const auto& descriptor = displays[0].descriptor;
  EXPECT_EQ(descriptor.name, "tessaview Display 2");
  EXPECT_EQ(descriptor.maxPixelsWide, 1001u);
  EXPECT_EQ(descriptor.maxPixelsHigh, 751u);
  EXPECT_EQ(descriptor.productID, 1234u);
  EXPECT_EQ(descriptor.vendorID, 5678u);
  EXPECT_EQ(descriptor.serialNum, 258u);
  ASSERT_TRUE(displays[0].settings);
  const auto& modes = displays[0].settings->modes;
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(std::pair(modes[0].width, modes[0].height), std::pair(1001u, 751u));
  EXPECT_EQ(std::pair(modes[1].width, modes[1].height), std::pair(500u, 375u));
  EXPECT_EQ(std::pair(modes[2].width, modes[2].height), std::pair(800u, 600u));
  for (const auto& mode : modes) EXPECT_EQ(mode.refreshRate, 30.0);
}

TEST_F(VirtualDisplayManagerTest, HiDpiFollowsRetinaSettingOnlyWhenPresent) {
  // Runs on a fresh preferences file: the key is missing at first.
  const struct {
    std::optional<uint32_t> stored;
    std::optional<bool> hiDPI;
  } cases[] = {{std::nullopt, std::nullopt}, {0u, false}, {1u, true}, {7u, true}};
  for (const auto& c : cases) {
    // The case without a value has to come first, because a key once stored is not deleted again
    // and the later cases would hide its absence.
    if (c.stored) {
      ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"RetinaResolutionEnabled", *c.stored));
    }
    ASSERT_TRUE(AddDisplay());
    // A missing key leaves the option unset, which is not the same as false. A stored value counts
    // as true when it is not zero, as 7 shows.
    EXPECT_EQ(m_Server.Displays().back().settings->hiDPI, c.hiDPI);
  }
  const auto displays = m_Server.Displays();
  EXPECT_EQ(displays.size(), 4u);
  // Four adds leave three removed displays, with the last one still in place.
  EXPECT_EQ(std::count_if(displays.begin(), displays.end(), [](auto& d) { return d.removed; }), 3)
      << "each add releases the previous display";
}

TEST_F(VirtualDisplayManagerTest, AddFailsWhenTheDisplayCannotBeMadeOrConfigured) {
  for (bool createFails : {true, false}) {
    // One round fails at creation and the other at applying the settings. Both end in the same
    // trace line, which is why it is expected twice.
    m_Server.script.createFails = createFails;
    m_Server.script.applyFails = !createFails;
    EXPECT_FALSE(AddDisplay());
  }
  EXPECT_EQ(LinesWith("VirtualDisplayManager::addVirtualDisplay failed! [display applySettings:settings] == false"),
            2u);
}

TEST_F(VirtualDisplayManagerTest, ViewerSizesAndRatesOutsideLimitsAreRefusedBeforeAnythingIsMade) {
  const struct {
    // Each row breaks one limit by the smallest step, apart from the negative width: sizes run
    // from 64 to 8192 and rates from 1 to 240.
    int width, height, fps;
  } refused[] = {{63, 600, 60}, {8193, 600, 60}, {800, 63, 60},    {800, 8193, 60},
                 {800, 600, 0}, {800, 600, 241}, {-1920, 1080, 60}};
  for (const auto& c : refused) {
    EXPECT_FALSE(AddDisplay(c.width, c.height, c.fps));
    // No display exists at this point, yet the refusal names the size, so the size is checked
    // before the display is looked up.
    EXPECT_FALSE(m_Manager->startStream(&m_HandOff, c.width, c.height, c.fps));
  }
  EXPECT_TRUE(m_Server.Displays().empty());
  EXPECT_EQ(LinesWith("VirtualDisplayManager::addVirtualDisplay failed! invalid size"), std::size(refused));
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStream failed! invalid size"), std::size(refused));
  // The limits themselves are accepted, at both ends of all three ranges.
  EXPECT_TRUE(AddDisplay(64, 8192, 1));
  EXPECT_TRUE(AddDisplay(8192, 64, 240));
}

TEST_F(VirtualDisplayManagerTest, StartWithoutDisplayFails) {
  EXPECT_FALSE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStream failed! No virtual display found locally"), 1u);
}

TEST_F(VirtualDisplayManagerTest, FoundDisplayIsCapturedWithTheStreamConfiguration) {
  auto stream = Capturing();
  ASSERT_TRUE(stream);
  // The server also has a main display, so the stream must be shown to capture the one just added.
  EXPECT_EQ(stream->Display().id, m_Server.Displays().back().id);
  const auto& config = stream->Configuration();
  EXPECT_EQ(config.width, 1920u);
  EXPECT_EQ(config.height, 1080u);
  EXPECT_EQ(config.pixelFormat, platform::kPixelFormat32BGRA);
  // An interval of 1/60 second follows from the 60 frames per second asked for.
  EXPECT_EQ(config.minimumFrameIntervalValue, 1);
  EXPECT_EQ(config.minimumFrameIntervalTimescale, 60);
  EXPECT_FALSE(config.capturesAudio);
  EXPECT_TRUE(config.ignoreShadowsDisplay);
  EXPECT_TRUE(config.showsCursor);
  EXPECT_EQ(config.queueDepth, 2u);
  EXPECT_TRUE(stream->Running());
  for (const char* line :
       {"VirtualDisplayManager::findDisplay display found!", "VirtualDisplayManager::startStreamWithDisplay >>",
        "VirtualDisplayManager::startStreamWithDisplay <<",
        "VirtualDisplayManager::startStreamWithDisplay Screen capture started successfully",
        "VirtualDisplayManager::checkActiveDisplays Active display ID: 100"})
    EXPECT_EQ(LinesWith(line), 1u) << line;
  // The fragment without a number matches the line of every display, so the virtual display adds
  // one and the main display the other.
  EXPECT_EQ(LinesWith("VirtualDisplayManager::checkActiveDisplays Active display ID: "), 2u) << "main and virtual";
}

TEST_F(VirtualDisplayManagerTest, DisplayThatAppearsLateIsFoundAfterRetries) {
  // Queries at 0, 250 and 500 ms miss the display and the one at 750 ms finds it: four queries
  // with three retries between them.
  m_Server.script.hiddenForQueries = 3;
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  m_Dispatcher.RunPending();
  m_Dispatcher.Advance(2 * 250);
  // At 500 ms the third miss has just happened, so there must be no stream yet.
  EXPECT_TRUE(m_Server.Streams().empty());
  m_Dispatcher.Advance(250);
  EXPECT_EQ(m_Server.Streams().size(), 1u);
  EXPECT_EQ(m_Server.ContentQueries(), 4);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::findDisplay retrying after 250ms..."), 3u);
}

TEST_F(VirtualDisplayManagerTest, ContentErrorCountsAsNotFound) {
  m_Server.script.contentError = "not permitted";
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  m_Dispatcher.RunPending();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::findDisplay retrying after 250ms..."), 1u);
  // Clearing the error between two tries shows that it did not end the search: the next retry asks
  // again and succeeds.
  m_Server.script.contentError.reset();
  m_Dispatcher.Advance(250);
  EXPECT_EQ(m_Server.Streams().size(), 1u);
}

TEST_F(VirtualDisplayManagerTest, DisplayThatNeverAppearsIsRemovedAfter240Retries) {
  // A value of -1 keeps the display hidden for good.
  m_Server.script.hiddenForQueries = -1;
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  m_Dispatcher.RunPending();
  // After 239 retries the search is still going, so the display has to be there.
  m_Dispatcher.Advance(239 * 250);
  EXPECT_FALSE(DisplayRemoved());
  m_Dispatcher.Advance(250);
  // The first query plus 240 retries makes 241, spread over 60 seconds.
  EXPECT_EQ(m_Server.ContentQueries(), 241);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::findDisplay retrying after 250ms..."), 240u);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::findDisplay failed! timed out after maximum retries"), 1u);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStream timed out or aborted."), 1u);
  EXPECT_TRUE(DisplayRemoved());
  EXPECT_TRUE(m_Server.Streams().empty());
  // A timer left here would mean that the search goes on after it gave up.
  EXPECT_EQ(m_Dispatcher.PendingTimers(), 0u);
}

TEST_F(VirtualDisplayManagerTest, StopDuringSearchEndsItAndRemovesTheDisplay) {
  m_Server.script.hiddenForQueries = -1;
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  m_Dispatcher.RunPending();
  // No stream exists during the search, so the stop can only mark it as ended, and the trace says
  // so. The waiting retry then does the cleaning up.
  m_Manager->stopStream();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stopStream failed! m_Stream=null"), 1u);
  m_Dispatcher.Advance(250);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::findDisplay failed! aborted"), 1u);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStream timed out or aborted."), 1u);
  EXPECT_TRUE(DisplayRemoved());
  m_Dispatcher.Advance(10 * 250);
  // The retry notices the stop before it asks the server again, so the count stays at the first
  // query.
  EXPECT_EQ(m_Server.ContentQueries(), 1);
  EXPECT_TRUE(m_Server.Streams().empty());
}

TEST_F(VirtualDisplayManagerTest, StopWhileTheQueryIsOutstandingStartsNoCapture) {
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  // Comes before the dispatcher has run, so the answer to the first query arrives at a manager
  // that is no longer searching. The display is visible, yet it must not be captured.
  m_Manager->stopStream();
  m_Dispatcher.RunPending();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::findDisplay failed! not polling (should not happen!)"), 1u);
  EXPECT_TRUE(DisplayRemoved());
  EXPECT_TRUE(m_Server.Streams().empty());
}

TEST_F(VirtualDisplayManagerTest, StartThatArrivesAfterStopTearsDown) {
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  m_Manager->stopStream();
  // The display was found just before the stop: its start comes late.
  m_Manager->startStreamWithDisplay(m_Server.ActiveDisplays().back(), 1920, 1080, 60);
  EXPECT_TRUE(m_Server.Streams().empty());
  EXPECT_TRUE(DisplayRemoved());
}

TEST_F(VirtualDisplayManagerTest, StreamCreationFailureLeavesNoCaptureAndStopRemovesTheDisplay) {
  m_Server.script.streamCreateFails = true;
  ASSERT_TRUE(AddDisplay());
  ASSERT_TRUE(m_Manager->startStream(&m_HandOff, 1920, 1080, 60));
  m_Dispatcher.RunPending();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStreamWithDisplay SCStream alloc failed!"), 1u);
  // A failed creation does not take the display away; that is left to the stop.
  EXPECT_FALSE(DisplayRemoved());
  m_Manager->stopStream();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stopStream failed! m_Stream=null"), 1u);
  // With neither a stream nor a search to wait for, the stop removes the display at once, without
  // a run of the dispatcher.
  EXPECT_TRUE(DisplayRemoved());
}

TEST_F(VirtualDisplayManagerTest, OutputAndStartFailuresAreTracedOnly) {
  m_Server.script.addOutputError = "no output";
  auto stream = Capturing();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStreamWithDisplay addStreamOutput failed! no output"), 1u);
  // A stream without an output is not started, but the manager still holds it, so the stop below
  // takes the normal path and removes the display.
  EXPECT_EQ(stream->StartCount(), 0);
  m_Manager->stopStream();
  m_Dispatcher.RunPending();
  EXPECT_TRUE(DisplayRemoved());

  m_Server.script.addOutputError.reset();
  m_Server.script.startError = "start refused";
  // The second half needs a manager that was never stopped. Server and log carry over, so the
  // first failure has to be cleared from the script.
  m_Manager = std::make_shared<VirtualDisplayManager>();
  Capturing();
  EXPECT_EQ(LinesWith("VirtualDisplayManager::startStreamWithDisplay startCaptureWithCompletionHandler failed! start "
                      "refused"),
            1u);
}

TEST_F(VirtualDisplayManagerTest, StopEndsCaptureThenRemovesTheDisplay) {
  auto stream = Capturing();
  m_Manager->stopStream();
  EXPECT_EQ(stream->StopCount(), 1);
  // The capture has been told to stop, but the display must outlive it and goes only when the
  // completion runs.
  EXPECT_FALSE(DisplayRemoved());
  m_Dispatcher.RunPending();
  for (const char* line : {"VirtualDisplayManager::stopStream Screen capture stopped successfully",
                           "VirtualDisplayManager::stopStream before removeVirtualDisplay:",
                           "VirtualDisplayManager::removeVirtualDisplay Removed and released virtual display."})
    EXPECT_EQ(LinesWith(line), 1u) << line;
  EXPECT_TRUE(DisplayRemoved());
  // The follow-up waits 50 ms after the removal, so its line is not there yet.
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stopStream after removeVirtualDisplay:"), 0u);
  m_Dispatcher.Advance(50);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stopStream after removeVirtualDisplay:"), 1u);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::checkActiveDisplays Active display ID: 100"), 2u)
      << "listed at start and before the removal, not after it";
  // The first stop took the stream away from the manager, so calling stop again is allowed and
  // does not reach the stream a second time.
  m_Manager->stopStream();
  EXPECT_EQ(stream->StopCount(), 1) << "a second stop finds no stream";
}

TEST_F(VirtualDisplayManagerTest, StopErrorIsTracedAndTheDisplayStillGoes) {
  m_Server.script.stopError = "already stopped";
  Capturing();
  m_Manager->stopStream();
  m_Dispatcher.RunPending();
  // The error goes to the trace only. If it held up the removal, the display would stay behind.
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stopStream failed! already stopped"), 1u);
  EXPECT_TRUE(DisplayRemoved());
}

TEST_F(VirtualDisplayManagerTest, StreamStoppingOnItsOwnIsTraced) {
  auto stream = Capturing();
  // A stream may end with or without an error, and each has its own line. Neither removes the
  // display, which still waits for stopStream.
  stream->StopOnItsOwn(std::string("display gone"));
  stream->StopOnItsOwn(std::nullopt);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stream stopped with error: display gone"), 1u);
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stream didStopWithError stopped without error"), 1u);
  EXPECT_FALSE(DisplayRemoved());
}

TEST_F(VirtualDisplayManagerTest, FirstFrameIsTracedOnceAndAudioIgnored) {
  auto stream = Capturing();
  auto sample = FrameSample({DirtyRect(0, 0, 10, 10)});
  // Audio comes first, to show that it neither counts as the first frame nor hands anything over.
  stream->Deliver(sample.get(), platform::StreamOutputType::Audio);
  EXPECT_EQ(LinesWith("First frame received"), 0u);
  EXPECT_EQ(m_HandOff.m_pPixelBufferLatest, nullptr);
  stream->Deliver(sample.get());
  stream->Deliver(sample.get());
  EXPECT_EQ(LinesWith("VirtualDisplayManager::stream First frame received"), 1u);
  EXPECT_EQ(m_HandOff.m_pPixelBufferLatest, sample->ImageBuffer());
  // Nobody empties the hand-off here, so the rectangles of both frames pile up while only the
  // newest image is kept.
  EXPECT_EQ(m_HandOff.m_RectsDirty.size(), 2u);
}

// One row of the table below: the rectangles attached to a frame of 1920 x 1080 and what the
// hand-off must hold afterwards. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct DirtyCase {
  const char* name;
  DictArray dirty;
  std::vector<_RECT> expected;
  const char* line;  // expected trace fragment, or null
};

class DirtyRectangles : public VirtualDisplayManagerTest, public ::testing::WithParamInterface<DirtyCase> {};

TEST_P(DirtyRectangles, BecomeFrameRectangles) {
  auto stream = Capturing();
  auto sample = FrameSample(GetParam().dirty);
  stream->Deliver(sample.get());
  EXPECT_EQ(m_HandOff.m_RectsDirty, GetParam().expected);
  // When no rectangle is left the image is not handed over either, so a reader never gets a frame
  // without a changed area.
  EXPECT_EQ(m_HandOff.m_pPixelBufferLatest, GetParam().expected.empty() ? nullptr : sample->ImageBuffer());
  if (GetParam().line) {
    EXPECT_EQ(LinesWith(GetParam().line), 1u) << GetParam().line;
  }
}

// Input is x, y, width and height; output is left, top, right and bottom. 10.5 rounds to 11 and
// 20.4 to 20. Clipping cuts 1900 + 100 = 2000 to 1920, and a left edge of -10 with width 30
// becomes 0 to 20. A rectangle starting at row 1080 is already outside, as rows end at 1079. A
// width or height of zero or less stands for the whole frame, while a bad entry is skipped and the
// ones after it still count.
INSTANTIATE_TEST_SUITE_P(
    Table, DirtyRectangles,
    ::testing::Values(
        DirtyCase{"Empty", {}, {}, nullptr},
        DirtyCase{"ZeroWidthIsWholeFrame", {DirtyRect(10, 10, 0, 50)}, {{0, 0, 1920, 1080}}, nullptr},
        DirtyCase{"NegativeHeightIsWholeFrame", {DirtyRect(10, 10, 5, -1)}, {{0, 0, 1920, 1080}}, nullptr},
        DirtyCase{"RoundsHalfAwayFromZero", {DirtyRect(10.5, 20.4, 100.2, 50.0)}, {{11, 20, 111, 70}}, nullptr},
        DirtyCase{"OutOfBoundsDropped",
                  {DirtyRect(2000, 10, 50, 50)},
                  {},
                  "VirtualDisplayManager::streamUpdateHandler failed! Dirty rect 0 out of bounds!"},
        DirtyCase{"CountNamesTheRectangle",
                  {DirtyRect(0, 0, 4, 4), DirtyRect(0, 1080, 4, 4)},
                  {{0, 0, 4, 4}},
                  "VirtualDisplayManager::streamUpdateHandler failed! Dirty rect 1 out of bounds!"},
        DirtyCase{"PartlyOutsideClipped",
                  {DirtyRect(1900, 1000, 100, 200), DirtyRect(-10, -20, 30, 40)},
                  {{1900, 1000, 1920, 1080}, {0, 0, 20, 20}},
                  nullptr},
        DirtyCase{"WrongElementTypeSkipped",
                  {DictValue(int64_t{5}), DirtyRect(1, 2, 3, 4)},
                  {{1, 2, 4, 6}},
                  "VirtualDisplayManager::streamUpdateHandler failed! Unexpected rectValue type: number"},
        DirtyCase{
            "IntegerValuesAccepted",
            {platform::Dictionary{{"X", int64_t{1}}, {"Y", int64_t{1}}, {"Width", int64_t{2}}, {"Height", int64_t{2}}}},
            {{1, 1, 3, 3}},
            nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualDisplayManagerTest, MalformedAttachmentsHandNothingOver) {
  auto stream = Capturing();
  const auto image = [] { return platform::PixelBuffer::Create(1920, 1080); };
  struct Case {
    std::optional<DictArray> attachments;
    bool withImage;
    const char* line;
  };
  // The rows go one level deeper each time: no list, an empty list, an entry of the wrong type, no
  // rectangles, rectangles of the wrong type. The last has good rectangles but no image, and no
  // trace line is expected for it.
  const Case cases[] = {
      {std::nullopt, true, "streamUpdateHandler failed! No attachments found in sample buffer"},
      {DictArray{}, true, "streamUpdateHandler failed! Attachments array is empty"},
      {DictArray{DictValue(std::string("x"))}, true,
       "streamUpdateHandler failed! First attachment is invalid or not a dictionary"},
      {DictArray{platform::Dictionary{}}, true,
       "streamUpdateHandler failed! No dirty rectangles or invalid type: (null)"},
      {DictArray{platform::Dictionary{{platform::kStreamFrameInfoDirtyRects, std::string("x")}}}, true,
       "streamUpdateHandler failed! No dirty rectangles or invalid type: string"},
      {DictArray{platform::Dictionary{{platform::kStreamFrameInfoDirtyRects, DictArray{DirtyRect(0, 0, 9, 9)}}}}, false,
       nullptr},
  };
  for (const Case& c : cases) {
    platform::PixelBuffer* buffer = c.withImage ? image() : nullptr;
    SamplePtr sample(platform::SampleBuffer::CreateWithImage(buffer));
    // Drops the reference that the test got from Create, so from here on the buffer belongs to the
    // sample.
    if (buffer) buffer->Release();
    if (c.attachments) sample->SetAttachments(*c.attachments);
    stream->Deliver(sample.get());
    if (c.line) {
      // The log is not cleared between rows, so a count of 1 also proves that no other row so far
      // gave the same line.
      EXPECT_EQ(LinesWith(c.line), 1u) << c.line;
    }
  }
  // Checked once after the loop, since a single frame that got through would leave its mark here.
  EXPECT_EQ(m_HandOff.m_pPixelBufferLatest, nullptr);
  EXPECT_TRUE(m_HandOff.m_RectsDirty.empty());
}

TEST_F(VirtualDisplayManagerTest, NoFrameReachesTheHandOffOnceStopReturned) {
  auto stream = Capturing();
  m_Manager->stopStream();
  auto sample = FrameSample({DirtyRect(0, 0, 10, 10)});
  // The completion of the stop has not run yet, so the stream object still delivers. The manager
  // itself must turn the frame away as soon as stopStream has returned.
  stream->Deliver(sample.get());
  EXPECT_EQ(m_HandOff.m_pPixelBufferLatest, nullptr);
}

TEST(VirtualDisplayManagerExports, NullHandlesAreHarmless) {
  // The exported functions take a bare handle, so each has to check it: the two that report
  // success answer false, the other two do nothing.
  EXPECT_FALSE(addVirtualDisplay(nullptr, 0, 800, 600, 60, "x"));
  EXPECT_FALSE(startStream(nullptr, nullptr, 800, 600, 60));
  stopStream(nullptr);
  VirtualDisplayManagerRelease(nullptr);
}

TEST(VirtualDisplayManagerExports, DriveAManagerThroughItsHandle) {
  platform::FakeDispatcher dispatcher;
  platform::DispatcherSet(&dispatcher);
  {
    // Server and hand-off end with the inner scope, while the fake dispatcher that ran their work
    // is still installed.
    platform::FakeDisplayServer server;
    QueueUpdateFrameBuffer handOff;
    VirtualDisplayManagerHandle handle = VirtualDisplayManagerCreate();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(addVirtualDisplay(handle, 0, 1280, 800, 60, "tessaview Display 0"));
    EXPECT_TRUE(startStream(handle, &handOff, 1280, 800, 60));
    dispatcher.RunPending();
    ASSERT_EQ(server.Streams().size(), 1u);
    stopStream(handle);
    // Releases the handle while the completion of the stop is still queued. That work has to keep
    // the manager alive by itself, or the display would not be removed below.
    VirtualDisplayManagerRelease(handle);
    // Covers the completion and its 50 ms follow-up, after which nothing needs the manager any
    // more.
    dispatcher.Advance(100);
    EXPECT_TRUE(server.Displays().back().removed);
    EXPECT_FALSE(server.Streams().back()->Running());
  }
  platform::DispatcherSet(nullptr);
}

}  // namespace
