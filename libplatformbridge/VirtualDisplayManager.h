#pragma once
// Creates one virtual display, finds it among the capturable displays and
// captures it into a monitor thread's hand-off record.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PlatformDisplayServer.h"
#include "QueueUpdateFrameBuffer.h"

class VirtualDisplayManager : public platform::IStreamOutput,
                              public platform::IStreamDelegate,
                              public std::enable_shared_from_this<VirtualDisplayManager> {
 public:
  using DisplayCompletion = std::function<void(const std::optional<platform::DisplayInfo>& display)>;

  static constexpr int kFindDisplayRetries = 240;
  static constexpr uint32_t kFindDisplayRetryDelayMs = 250;
  static constexpr uint32_t kStopFollowUpDelayMs = 50;
  static constexpr int kSizeMin = 64, kSizeMax = 8192;
  static constexpr int kFpsMin = 1, kFpsMax = 240;

  ~VirtualDisplayManager() override;

  bool addVirtualDisplay(int connectorIndex, int width, int height, int fps, const std::string& name);
  void removeVirtualDisplay();
  bool startStream(QueueUpdateFrameBuffer* handOff, int width, int height, int fps);
  void findDisplay(uint32_t displayId, int retriesLeft, DisplayCompletion completion);
  void startStreamWithDisplay(const platform::DisplayInfo& display, int width, int height, int fps);
  void stopStream();
  void checkActiveDisplays();

  void StreamDidOutputSampleBuffer(platform::ICaptureStream* stream, platform::SampleBuffer* sample,
                                   platform::StreamOutputType type) override;
  void streamUpdateHandler(platform::ICaptureStream* stream, platform::SampleBuffer* sample);
  void StreamDidStopWithError(platform::ICaptureStream* stream, const platform::DisplayError& error) override;

 private:
  // One field for the whole stream lifecycle, so that a stop racing a search
  // or a stream start is decided under m_Lock. Searching is "polling".
  enum class StreamState { Idle, Searching, Found, Capturing, Stopped };

  void findDisplayAnswered(uint32_t displayId, int retriesLeft, const DisplayCompletion& completion,
                           const std::vector<platform::DisplayInfo>& displays, const platform::DisplayError& error);

  // Guards everything below; frame callbacks hold it across Insert, so
  // detaching the hand-off under it is synchronous.
  std::mutex m_Lock;
  QueueUpdateFrameBuffer* m_QueueStreamOutputBufferAddress = nullptr;
  std::shared_ptr<platform::ICaptureStream> m_Stream;
  StreamState m_State = StreamState::Idle;
  uint32_t virtualDisplay = 0;  // display-server id; 0 = none
  std::atomic<bool> firstFrame{true};
};
