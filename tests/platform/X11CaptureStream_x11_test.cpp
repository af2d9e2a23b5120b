// A capture stream that was stopped starts again: its frames flow once more,
// and nothing of the run before (its wake pipe) is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "Eventually.h"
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

TEST(X11CaptureStream, AStoppedStreamStartsAgainAndLeavesNothingOfTheRunBefore) {
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.maxPixelsWide = kWidth;
  descriptor.maxPixelsHigh = kHeight;
  const uint32_t id = DisplayServer().VirtualDisplayCreate(descriptor);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(DisplayServer().VirtualDisplayApplySettings(id, {std::nullopt, {{kWidth, kHeight, 30}}}));
  const std::optional<platform::DisplayInfo> display = Capturable(id);
  ASSERT_TRUE(display);
  platform::CaptureStreamConfiguration configuration;
  configuration.width = kWidth;
  configuration.height = kHeight;
  configuration.minimumFrameIntervalTimescale = 30;
  auto counter = std::make_shared<FrameCounter>();
  const std::shared_ptr<platform::ICaptureStream> stream =
      DisplayServer().CaptureStreamCreate(*display, configuration, counter);
  ASSERT_TRUE(stream);
  platform::DisplayError error;
  ASSERT_TRUE(stream->AddStreamOutput(counter, platform::StreamOutputType::Screen, error));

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
  DisplayServer().VirtualDisplayRemove(id);
}

}  // namespace
