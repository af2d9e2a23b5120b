// A capture stream that was stopped starts again: its frames flow once more,
// and nothing of the run before (its wake pipe) is left behind. Its frames
// reach the output one at a time, in the order they were captured.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Eventually.h"
#include "LogCapture.h"
#include "PLSEventManualReset.h"
#include "PLTrace.h"
#include "PlatformDisplayServer.h"
#include "ProcessResources.h"
#include "XvfbDesktop.h"

namespace {

using platform::DisplayServer;

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop(1920 + 640, 1080));

constexpr uint32_t kWidth = 640, kHeight = 480;

class FrameCounter : public platform::IStreamOutput, public platform::IStreamDelegate {
 public:
  void StreamDidOutputSampleBuffer(platform::ICaptureStream*, platform::SampleBuffer*,
                                   platform::StreamOutputType) override {
    ++m_Frames;
  }
  void StreamDidStopWithError(platform::ICaptureStream*, const platform::DisplayError&) override {}
  int FramesGet() const { return m_Frames.load(); }

 private:
  std::atomic<int> m_Frames{0};
};

// The display's entry among the capturable ones, once its monitor exists.
std::optional<platform::DisplayInfo> Capturable(uint32_t id) {
  auto answer = std::make_shared<std::promise<std::optional<platform::DisplayInfo>>>();
  auto future = answer->get_future();
  DisplayServer().ShareableContentGet(
      [answer, id](const std::vector<platform::DisplayInfo>& displays, const platform::DisplayError&) {
        std::optional<platform::DisplayInfo> found;
        for (const auto& display : displays)
          if (display.id == id) found = display;
        answer->set_value(found);
      });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The error the start or stop completed with; "no completion" when it did not.
platform::DisplayError Completed(void (platform::ICaptureStream::*operation)(platform::StreamCompletion),
                                 platform::ICaptureStream& stream) {
  auto answer = std::make_shared<std::promise<platform::DisplayError>>();
  auto future = answer->get_future();
  (stream.*operation)([answer](const platform::DisplayError& error) { answer->set_value(error); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return platform::DisplayError("no completion");
  return future.get();
}

// A virtual display and a capture stream of it into the output, with the
// capture's queue as deep as given; removes the display at its end.
class CapturedDisplay {
 public:
  template <class Output>
  CapturedDisplay(const std::shared_ptr<Output>& output, uint32_t queueDepth) {
    platform::VirtualDisplayDescriptor descriptor;
    descriptor.maxPixelsWide = kWidth;
    descriptor.maxPixelsHigh = kHeight;
    m_Id = DisplayServer().VirtualDisplayCreate(descriptor);
    if (m_Id == 0 || !DisplayServer().VirtualDisplayApplySettings(m_Id, {std::nullopt, {{kWidth, kHeight, 30}}}))
      return;
    m_Display = Capturable(m_Id);
    if (!m_Display) return;
    platform::CaptureStreamConfiguration configuration;
    configuration.width = kWidth;
    configuration.height = kHeight;
    configuration.minimumFrameIntervalTimescale = 30;
    configuration.queueDepth = queueDepth;
    m_Stream = DisplayServer().CaptureStreamCreate(*m_Display, configuration, output);
    platform::DisplayError error;
    if (m_Stream && !m_Stream->AddStreamOutput(output, platform::StreamOutputType::Screen, error)) m_Stream.reset();
  }
  ~CapturedDisplay() {
    if (m_Id != 0) DisplayServer().VirtualDisplayRemove(m_Id);
  }

  const std::optional<platform::DisplayInfo>& DisplayGet() const { return m_Display; }
  // Null when the display or the stream could not be made.
  platform::ICaptureStream* StreamGet() const { return m_Stream.get(); }

 private:
  uint32_t m_Id = 0;
  std::optional<platform::DisplayInfo> m_Display;
  std::shared_ptr<platform::ICaptureStream> m_Stream;
};

TEST(X11CaptureStream, AStoppedStreamStartsAgainAndLeavesNothingOfTheRunBefore) {
  auto counter = std::make_shared<FrameCounter>();
  const CapturedDisplay captured(counter, 3);
  ASSERT_TRUE(captured.StreamGet());
  platform::ICaptureStream* stream = captured.StreamGet();

  size_t descriptors = 0;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const int before = counter->FramesGet();
    const platform::DisplayError started = Completed(&platform::ICaptureStream::StartCapture, *stream);
    EXPECT_FALSE(started) << *started;
    // Each run's first frame shows the whole display.
    EXPECT_TRUE(EventuallyTrue([&] { return counter->FramesGet() > before; }));
    const platform::DisplayError stopped = Completed(&platform::ICaptureStream::StopCapture, *stream);
    EXPECT_FALSE(stopped) << *stopped;
    if (run == 0)
      descriptors = DescriptorCount();
    else
      EXPECT_EQ(DescriptorCount(), descriptors);
  }
}

// Holds the first frame until released; notes the capture time of each frame
// and whether a frame came while another was being handed over.
class FrameOrder : public platform::IStreamOutput, public platform::IStreamDelegate {
 public:
  void StreamDidOutputSampleBuffer(platform::ICaptureStream*, platform::SampleBuffer* sample,
                                   platform::StreamOutputType) override {
    if (m_Inside.fetch_add(1) > 0) m_Overlapped = true;
    size_t count = 0;
    {
      std::lock_guard guard(m_Lock);
      m_Times.push_back(sample->PresentationTimeUs());
      count = m_Times.size();
    }
    if (count == 1) {
      m_FirstInside.Set();
      m_Release.Wait(30000);
    }
    m_Inside.fetch_sub(1);
  }
  void StreamDidStopWithError(platform::ICaptureStream*, const platform::DisplayError&) override {}
  std::vector<int64_t> TimesGet() const {
    std::lock_guard guard(m_Lock);
    return m_Times;
  }

  PLSEventManualReset m_FirstInside{false};
  PLSEventManualReset m_Release{false};
  std::atomic<bool> m_Overlapped{false};

 private:
  std::atomic<int> m_Inside{0};
  mutable std::mutex m_Lock;
  std::vector<int64_t> m_Times;
};

// The queue's workers take frames as they come: were a newer frame handed over
// beside an older one, it could arrive first, and the older pixels would then
// stand for the picture until the display changed there again.
TEST(X11CaptureStream, FramesReachTheOutputOneAtATimeInTheOrderCaptured) {
  UtilDebugLevelSet(LD_ERROR | LD_DEBUG);  // the capture tells when it waits for a buffer
  const LogCapture log;
  auto order = std::make_shared<FrameOrder>();
  const CapturedDisplay captured(order, 2);
  ASSERT_TRUE(captured.StreamGet());
  EXPECT_FALSE(Completed(&platform::ICaptureStream::StartCapture, *captured.StreamGet()));
  ASSERT_EQ(order->m_FirstInside.Wait(10000), PLS_WAIT_OBJECT_0) << "the first frame is being handed over";

  // The display changes while the output holds the first frame: the next
  // frame waits for it, so the one after finds both buffers taken.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const Window root = DefaultRootWindow(x);
  const GC gc = XCreateGC(x, root, 0, nullptr);
  const platform::DisplayInfo& display = *captured.DisplayGet();
  int step = 0;
  const bool waited = EventuallyTrue([&] {
    ++step;
    XSetForeground(x, gc, 0x100000ul + unsigned(step));
    XFillRectangle(x, root, gc, int(display.bounds.x) + step % 64, int(display.bounds.y), 1, 1);
    XSync(x, False);
    return log.Contains("DisplayServer: capture waits for a free buffer");
  });
  order->m_Release.Set();
  EXPECT_TRUE(waited) << "newer frames wait while the first is being handed over";
  EXPECT_TRUE(EventuallyTrue([&] { return order->TimesGet().size() >= 3; }));
  EXPECT_FALSE(order->m_Overlapped) << "a frame came while another was being handed over";
  const std::vector<int64_t> times = order->TimesGet();
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << "frame " << i;
  EXPECT_FALSE(Completed(&platform::ICaptureStream::StopCapture, *captured.StreamGet()));
  XFreeGC(x, gc);
  XCloseDisplay(x);
  UtilDebugLevelSet(LD_ERROR);
}

}  // namespace
