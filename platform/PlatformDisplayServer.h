#pragma once
// Display-server stand-in: virtual displays (created from a descriptor and
// configured with settings), the shareable-content query and capture streams
// that deliver frames with dirty-rectangle attachments.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PlatformDisplayList.h"
#include "PlatformMediaBuffers.h"

namespace platform {

// Description of a failure; absent means success.
using DisplayError = std::optional<std::string>;

struct VirtualDisplayDescriptor {
  std::string name;
  uint32_t maxPixelsWide = 0, maxPixelsHigh = 0;
  uint32_t productID = 0, vendorID = 0, serialNum = 0;
};

struct VirtualDisplaySettings {
  std::optional<bool> hiDPI;  // absent: the server's default
  std::vector<DisplayMode> modes;
};

struct CaptureStreamConfiguration {
  uint32_t width = 0, height = 0;
  uint32_t pixelFormat = kPixelFormat32BGRA;
  // Minimum frame interval as value / timescale seconds.
  int64_t minimumFrameIntervalValue = 1;
  int32_t minimumFrameIntervalTimescale = 60;
  bool capturesAudio = false;
  bool ignoreShadowsDisplay = true;
  bool showsCursor = true;
  uint32_t queueDepth = 3;
};

enum class StreamOutputType { Screen, Audio };

class ICaptureStream;

// Receives frames on the global high-priority queue; those of one stream one
// at a time, in the order they were captured.
class IStreamOutput {
 public:
  virtual ~IStreamOutput() = default;
  virtual void StreamDidOutputSampleBuffer(ICaptureStream* stream, SampleBuffer* sample, StreamOutputType type) = 0;
};

class IStreamDelegate {
 public:
  virtual ~IStreamDelegate() = default;
  // The stream stopped on its own.
  virtual void StreamDidStopWithError(ICaptureStream* stream, const DisplayError& error) = 0;
};

using StreamCompletion = std::function<void(const DisplayError& error)>;

// A capture stream of one display. The stream keeps only weak references to
// its output and delegate. Completions run on the global high-priority queue.
class ICaptureStream {
 public:
  virtual ~ICaptureStream() = default;
  virtual bool AddStreamOutput(std::weak_ptr<IStreamOutput> output, StreamOutputType type, DisplayError& error) = 0;
  virtual void StartCapture(StreamCompletion completion) = 0;
  virtual void StopCapture(StreamCompletion completion) = 0;
};

using ShareableContentCompletion =
    std::function<void(const std::vector<DisplayInfo>& displays, const DisplayError& error)>;

class IDisplayServer {
 public:
  virtual ~IDisplayServer() = default;
  // The display's id, or 0 on failure. It is visible only once settings apply.
  virtual uint32_t VirtualDisplayCreate(const VirtualDisplayDescriptor& descriptor) = 0;
  virtual bool VirtualDisplayApplySettings(uint32_t displayId, const VirtualDisplaySettings& settings) = 0;
  virtual void VirtualDisplayRemove(uint32_t displayId) = 0;
  // Capturable displays, answered asynchronously on the global high-priority queue.
  virtual void ShareableContentGet(ShareableContentCompletion completion) = 0;
  // Null when the stream cannot be created.
  virtual std::shared_ptr<ICaptureStream> CaptureStreamCreate(const DisplayInfo& display,
                                                              const CaptureStreamConfiguration& configuration,
                                                              std::weak_ptr<IStreamDelegate> delegate) = 0;
};

// The process-wide display server: the X11 one (on the X server named by
// DISPLAY) unless a test installed another. The X11 one serves the active
// display list from load on.
IDisplayServer& DisplayServer();
// Installs a display server (tests), which installs its own display list;
// nullptr restores the X11 server and its list.
void DisplayServerSet(IDisplayServer* server);

}  // namespace platform
