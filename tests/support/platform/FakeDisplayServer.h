#pragma once
// Scripted display server for unit tests. It installs itself and its display
// list while it lives; answers and completions go through Dispatcher(), so a
// FakeDispatcher decides when they run.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "PlatformDispatch.h"
#include "PlatformDisplayServer.h"

namespace platform {

class FakeDisplayServer;

class FakeCaptureStream : public ICaptureStream, public std::enable_shared_from_this<FakeCaptureStream> {
 public:
  FakeCaptureStream(FakeDisplayServer& server, DisplayInfo display, CaptureStreamConfiguration configuration,
                    std::weak_ptr<IStreamDelegate> delegate);

  bool AddStreamOutput(std::weak_ptr<IStreamOutput> output, StreamOutputType type, DisplayError& error) override;
  void StartCapture(StreamCompletion completion) override;
  void StopCapture(StreamCompletion completion) override;

  // Hands a sample to the output on the calling thread; false without output.
  bool Deliver(SampleBuffer* sample, StreamOutputType type = StreamOutputType::Screen);
  // The stream ends on its own.
  void StopOnItsOwn(const DisplayError& error);

  const DisplayInfo& Display() const { return m_Display; }
  const CaptureStreamConfiguration& Configuration() const { return m_Configuration; }
  bool Running() const;
  int StartCount() const;
  int StopCount() const;

 private:
  FakeDisplayServer& m_Server;
  const DisplayInfo m_Display;
  const CaptureStreamConfiguration m_Configuration;
  const std::weak_ptr<IStreamDelegate> m_Delegate;
  mutable std::mutex m_Lock;
  std::weak_ptr<IStreamOutput> m_Output;
  bool m_Running = false;
  int m_Starts = 0, m_Stops = 0;
};

class FakeDisplayServer : public IDisplayServer {
 public:
  struct Script {
    bool createFails = false;
    bool applyFails = false;
    // Queries that do not show a display yet; negative: it never shows.
    int hiddenForQueries = 0;
    DisplayError contentError;
    bool streamCreateFails = false;
    DisplayError addOutputError;
    DisplayError startError;
    DisplayError stopError;
    // Runs on the answering thread before each shareable-content answer.
    std::function<void()> beforeContentAnswer;
    // The desktop's own displays, active ones first, the main display first
    // of all (a 1920 x 1080 one unless a test says otherwise); virtual
    // displays are placed right of the first one.
    std::vector<DisplayInfo> serverDisplays;
  };

  struct Created {
    uint32_t id = 0;
    VirtualDisplayDescriptor descriptor;
    std::optional<VirtualDisplaySettings> settings;  // set once applied
    bool removed = false;
  };

  static constexpr uint32_t kMainDisplayId = 1;
  static constexpr uint32_t kFirstVirtualId = 100;

  FakeDisplayServer();
  ~FakeDisplayServer() override;
  FakeDisplayServer(const FakeDisplayServer&) = delete;
  FakeDisplayServer& operator=(const FakeDisplayServer&) = delete;

  uint32_t VirtualDisplayCreate(const VirtualDisplayDescriptor& descriptor) override;
  bool VirtualDisplayApplySettings(uint32_t displayId, const VirtualDisplaySettings& settings) override;
  void VirtualDisplayRemove(uint32_t displayId) override;
  void ShareableContentGet(ShareableContentCompletion completion) override;
  std::shared_ptr<ICaptureStream> CaptureStreamCreate(const DisplayInfo& display,
                                                      const CaptureStreamConfiguration& configuration,
                                                      std::weak_ptr<IStreamDelegate> delegate) override;

  Script script;  // set before the calls it scripts

  std::vector<Created> Displays() const;
  // The server's displays, then applied displays that are not removed; the
  // active ones first.
  std::vector<DisplayInfo> OnlineDisplays() const;
  std::vector<DisplayInfo> ActiveDisplays() const;
  int ContentQueries() const;
  std::vector<std::shared_ptr<FakeCaptureStream>> Streams() const;
  // Waits (bounded) until the predicate holds; it is tested after every change.
  bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit);

 private:
  friend class FakeCaptureStream;
  void Changed_();
  // Posts to the global queue, counted until the task has run.
  void Post_(DispatchTask task);

  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Created> m_Displays;
  int m_InFlight = 0;
  std::vector<std::shared_ptr<FakeCaptureStream>> m_Streams;
  int m_Queries = 0;
  uint64_t m_Generation = 0;  // counts changes for WaitFor
};

}  // namespace platform
