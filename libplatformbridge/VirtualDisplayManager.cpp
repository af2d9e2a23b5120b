/*
 * Creates a virtual display, waits until the display server lists it as shareable, then captures
 * it and passes frames with their changed rectangles to the hand-off given to startStream.
 * addVirtualDisplay has to leave a display id before startStream can begin the search. findDisplay
 * and findDisplayAnswered then alternate through callbacks until the display is found, retries run
 * out or the state changes, and success leads to startStreamWithDisplay. m_State, changed under
 * m_Lock, decides races with stopStream, which detaches the hand-off and sees to the display's
 * removal. The free functions at the end expose this through an opaque handle.
 */
#include "VirtualDisplayManager.h"

#include <cmath>
#include <new>
#include <vector>

#include "PLTrace.h"
#include "PLUPList.h"
#include "PlatformDispatch.h"
#include "VirtualDisplayManagerApi.h"

namespace {

constexpr uint32_t kProductId = 1234;
constexpr uint32_t kVendorId = 5678;
constexpr uint32_t kSerialBase = 256;
constexpr uint32_t kSmallestModeWidth = 800;
constexpr uint32_t kSmallestModeHeight = 600;

// Sizes and frame rates come from viewers: refuse them before anything is made.
bool ParametersValid(const char* operation, int width, int height, int fps) {
  const bool valid = width >= VirtualDisplayManager::kSizeMin && width <= VirtualDisplayManager::kSizeMax &&
                     height >= VirtualDisplayManager::kSizeMin && height <= VirtualDisplayManager::kSizeMax &&
                     fps >= VirtualDisplayManager::kFpsMin && fps <= VirtualDisplayManager::kFpsMax;
  if (!valid)
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::%s failed! invalid size %dx%d or frame rate %d", operation, width,
                   height, fps);
  return valid;
}

// Single precision, rounded half away from zero.
int32_t RoundToPixel(double value) {
  const float f = static_cast<float>(value);
  return static_cast<int32_t>(f + std::copysign(0.49999997f, f));
}

// A missing key gives 0, so a rectangle without Width or Height is later treated as empty and
// stands for the whole frame.
float NumberOf(const platform::Dictionary& dictionary, const char* key) {
  double value = 0;
  if (auto it = dictionary.find(key); it != dictionary.end()) it->second.AsNumber(value);
  return static_cast<float>(value);
}

// Supplies text even without an error, because passing null for %s is undefined.
const char* ErrorText(const platform::DisplayError& error) { return error ? error->c_str() : "(null)"; }

}  // namespace

VirtualDisplayManager::~VirtualDisplayManager() {
  // Released without a stop: do not leave the display behind.
  if (virtualDisplay) platform::DisplayServer().VirtualDisplayRemove(virtualDisplay);
}

// Creates the new display before removing an earlier one, so a repeated call replaces it. If
// applying the settings fails, the id stays in virtualDisplay, and removeVirtualDisplay or the
// destructor can still remove the display.
bool VirtualDisplayManager::addVirtualDisplay(int connectorIndex, int width, int height, int fps,
                                              const std::string& name) {
  if (!ParametersValid("addVirtualDisplay", width, height, fps)) return false;
  platform::IDisplayServer& server = platform::DisplayServer();
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.name = name;
  descriptor.maxPixelsWide = static_cast<uint32_t>(width);
  descriptor.maxPixelsHigh = static_cast<uint32_t>(height);
  descriptor.productID = kProductId;
  descriptor.vendorID = kVendorId;
  // Gives each connector its own serial number: connector 2 becomes 258.
  descriptor.serialNum = static_cast<uint32_t>(connectorIndex) + kSerialBase;
  const uint32_t created = server.VirtualDisplayCreate(descriptor);
  uint32_t previous;
  {
    // Only the swap of ids is locked; the server calls run outside, so they cannot hold up frame
    // callbacks that need the same mutex.
    std::lock_guard guard(m_Lock);
    previous = virtualDisplay;
    virtualDisplay = created;
  }
  if (previous) server.VirtualDisplayRemove(previous);

  platform::VirtualDisplaySettings settings;
  uint32_t retina = 0;
  // Without the setting, hiDPI keeps the default of VirtualDisplaySettings.
  if (PLUPList::GetInstance().UIntGet(L"RetinaResolutionEnabled", retina)) settings.hiDPI = retina != 0;
  const double refreshRate = fps;
  // Offers full size, half size and a fixed small mode: a 2560x1440 request gives 2560x1440,
  // 1280x720 and 800x600, all at the requested rate.
  settings.modes = {{descriptor.maxPixelsWide, descriptor.maxPixelsHigh, refreshRate},
                    {descriptor.maxPixelsWide / 2, descriptor.maxPixelsHigh / 2, refreshRate},
                    {kSmallestModeWidth, kSmallestModeHeight, refreshRate}};
  if (!created || !server.VirtualDisplayApplySettings(created, settings)) {
    UtilDebugTrace(LD_ERROR,
                   "VirtualDisplayManager::addVirtualDisplay failed! [display applySettings:settings] == false");
    return false;
  }
  return true;
}

// Taking the id and clearing it under one lock means that, of several callers, only one removes
// the display. The stop and search paths may therefore both call this without harm.
void VirtualDisplayManager::removeVirtualDisplay() {
  uint32_t display;
  {
    std::lock_guard guard(m_Lock);
    display = virtualDisplay;
    virtualDisplay = 0;
  }
  if (!display) return;
  platform::DisplayServer().VirtualDisplayRemove(display);
  UtilDebugTrace(LD_INFO, "VirtualDisplayManager::removeVirtualDisplay Removed and released virtual display.");
}

// A true result means only that the search has begun. Failures after that are logged and tear the
// display down or end the start, but do not reach the caller.
bool VirtualDisplayManager::startStream(QueueUpdateFrameBuffer* handOff, int width, int height, int fps) {
  uint32_t display;
  {
    std::lock_guard guard(m_Lock);
    m_QueueStreamOutputBufferAddress = handOff;
    if (!ParametersValid("startStream", width, height, fps)) return false;
    if (!virtualDisplay) {
      UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::startStream failed! No virtual display found locally");
      return false;
    }
    // Has to be set before the search starts, as findDisplay aborts in any other state. The lock
    // is released first because findDisplay takes the same non-recursive mutex.
    m_State = StreamState::Searching;
    display = virtualDisplay;
  }
  auto self = shared_from_this();
  findDisplay(display, kFindDisplayRetries,
              [self, width, height, fps](const std::optional<platform::DisplayInfo>& found) {
                if (found) {
                  self->startStreamWithDisplay(*found, width, height, fps);
                  return;
                }
                // After a timeout the state is still Searching, so stopStream leaves the display
                // alone and the next call removes it. After an abort by stopStream, this second
                // stopStream already removes it and the next call finds id 0.
                self->stopStream();
                self->removeVirtualDisplay();
                UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::startStream timed out or aborted.");
              });
  return true;
}

void VirtualDisplayManager::findDisplay(uint32_t displayId, int retriesLeft, DisplayCompletion completion) {
  bool searching;
  {
    std::lock_guard guard(m_Lock);
    // Comparing ids also ends a search whose display has since been replaced by addVirtualDisplay.
    searching = m_State == StreamState::Searching && virtualDisplay && virtualDisplay == displayId;
  }
  if (!searching) {
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::findDisplay failed! aborted");
    completion(std::nullopt);
    return;
  }
  // The callback holds a strong reference, so the manager outlives the query even if its handle is
  // released meanwhile.
  auto self = shared_from_this();
  platform::DisplayServer().ShareableContentGet(
      [self, displayId, retriesLeft, completion = std::move(completion)](
          const std::vector<platform::DisplayInfo>& displays, const platform::DisplayError& error) {
        self->findDisplayAnswered(displayId, retriesLeft, completion, displays, error);
      });
}

void VirtualDisplayManager::findDisplayAnswered(uint32_t displayId, int retriesLeft,
                                                const DisplayCompletion& completion,
                                                const std::vector<platform::DisplayInfo>& displays,
                                                const platform::DisplayError& error) {
  std::optional<platform::DisplayInfo> found;
  // An error is treated like a list without the display: it uses up one retry rather than ending
  // the search.
  if (!error) {
    for (const auto& display : displays)
      if (display.id == displayId) found = display;
  }
  bool polling;
  {
    std::lock_guard guard(m_Lock);
    polling = m_State == StreamState::Searching;
    // Checking for Searching and moving to Found happen under one lock. A stop that comes earlier
    // makes this answer an abort; one that comes later sees Found and removes the display itself.
    if (polling && found) m_State = StreamState::Found;
  }
  if (!polling) {
    UtilDebugTrace(LD_INFO, "VirtualDisplayManager::findDisplay failed! not polling (should not happen!)");
    completion(std::nullopt);
    return;
  }
  if (found) {
    UtilDebugTrace(LD_INFO, "VirtualDisplayManager::findDisplay display found!");
    completion(found);
    return;
  }
  // Starting at 240, the counter allows 241 queries with 240 pauses of 250 ms, so the search gives
  // up after about 60 seconds plus the time the queries take.
  if (retriesLeft < 1) {
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::findDisplay failed! timed out after maximum retries");
    completion(std::nullopt);
    return;
  }
  UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::findDisplay retrying after 250ms...");
  auto self = shared_from_this();
  // Not on the main queue: the console's main thread may be busy for longer.
  platform::Dispatcher().PostGlobalHighAfter(kFindDisplayRetryDelayMs, [self, displayId, retriesLeft, completion] {
    self->findDisplay(displayId, retriesLeft - 1, completion);
  });
}

// Expects the state Found, set by findDisplayAnswered. A stop may have slipped in since then, as
// no lock is held between the two.
void VirtualDisplayManager::startStreamWithDisplay(const platform::DisplayInfo& display, int width, int height,
                                                   int fps) {
  UtilDebugTrace(LD_INFO, "VirtualDisplayManager::startStreamWithDisplay >>");
  platform::CaptureStreamConfiguration configuration;
  configuration.width = static_cast<uint32_t>(width);
  configuration.height = static_cast<uint32_t>(height);
  configuration.pixelFormat = platform::kPixelFormat32BGRA;
  // The interval is value over timescale in seconds, so 60 fps gives at least 1/60 s between
  // frames.
  configuration.minimumFrameIntervalValue = 1;
  configuration.minimumFrameIntervalTimescale = fps;
  configuration.capturesAudio = false;
  configuration.ignoreShadowsDisplay = true;
  configuration.showsCursor = true;
  // Each buffer is a whole frame held for this viewer: the engine keeps the
  // newest frame handed over and the capture fills the other. Until the
  // monitor thread hands that one over too (and the engine lets the older go),
  // the capture waits instead of holding a third.
  configuration.queueDepth = 2;
  {
    // Held until capture has been asked to start, so a stop sees either no
    // stream (and the teardown below runs) or a started one.
    std::unique_lock lock(m_Lock);
    if (m_State != StreamState::Found) {
      // removeVirtualDisplay locks m_Lock itself; calling it with the lock still held would
      // deadlock.
      lock.unlock();
      UtilDebugTrace(LD_INFO, "VirtualDisplayManager::startStreamWithDisplay stopped before capture started");
      removeVirtualDisplay();
      return;
    }
    // The stream gets weak references because the manager owns it through m_Stream; strong ones
    // could form a cycle that keeps both alive.
    m_Stream = platform::DisplayServer().CaptureStreamCreate(display, configuration, weak_from_this());
    if (!m_Stream) {
      UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::startStreamWithDisplay SCStream alloc failed!");
      return;
    }
    platform::DisplayError error;
    if (!m_Stream->AddStreamOutput(weak_from_this(), platform::StreamOutputType::Screen, error)) {
      UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::startStreamWithDisplay addStreamOutput failed! %s",
                     ErrorText(error));
      return;
    }
    m_State = StreamState::Capturing;
    auto self = shared_from_this();
    // StartCapture is called with m_Lock held, so this handler must not take that lock in case it
    // runs within the call. checkActiveDisplays takes none.
    m_Stream->StartCapture([self](const platform::DisplayError& startError) {
      if (startError)
        UtilDebugTrace(LD_ERROR,
                       "VirtualDisplayManager::startStreamWithDisplay startCaptureWithCompletionHandler failed! %s",
                       startError->c_str());
      else
        UtilDebugTrace(LD_INFO, "VirtualDisplayManager::startStreamWithDisplay Screen capture started successfully");
      self->checkActiveDisplays();
    });
  }
  UtilDebugTrace(LD_INFO, "VirtualDisplayManager::startStreamWithDisplay <<");
}

// The hand-off is detached when this returns, but capture and display end later in the completion
// handler. A second call finds no stream and takes the short path.
void VirtualDisplayManager::stopStream() {
  std::shared_ptr<platform::ICaptureStream> stream;
  bool wasSearching;
  {
    std::lock_guard guard(m_Lock);
    // Read before the state is overwritten, since it decides below who removes the display.
    wasSearching = m_State == StreamState::Searching;
    m_State = StreamState::Stopped;
    // The caller frees the hand-off once this returns: detach it now, not
    // when the stop completes.
    m_QueueStreamOutputBufferAddress = nullptr;
    stream = std::move(m_Stream);
  }
  if (!stream) {
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::stopStream failed! m_Stream=null");
    // A running search removes the display when it ends; otherwise no one else will.
    if (!wasSearching) removeVirtualDisplay();
    return;
  }
  auto self = shared_from_this();
  // Capturing stream keeps it alive until the stop completes, as m_Stream has already been
  // emptied. The display is removed only then, so it does not vanish under a running capture.
  stream->StopCapture([self, stream](const platform::DisplayError& error) {
    if (error)
      UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::stopStream failed! %s", error->c_str());
    else
      UtilDebugTrace(LD_INFO, "VirtualDisplayManager::stopStream Screen capture stopped successfully");
    UtilDebugTrace(LD_INFO, "VirtualDisplayManager::stopStream before removeVirtualDisplay:");
    self->checkActiveDisplays();
    self->removeVirtualDisplay();
    platform::Dispatcher().PostMainAfter(kStopFollowUpDelayMs, [self] {
      UtilDebugTrace(LD_INFO, "VirtualDisplayManager::stopStream after removeVirtualDisplay:");
      self->checkActiveDisplays();
    });
  });
}

void VirtualDisplayManager::checkActiveDisplays() {
  for (const auto& display : platform::ActiveDisplays())
    UtilDebugTrace(LD_INFO, "VirtualDisplayManager::checkActiveDisplays Active display ID: %u", display.id);
}

void VirtualDisplayManager::StreamDidOutputSampleBuffer(platform::ICaptureStream* stream,
                                                        platform::SampleBuffer* sample,
                                                        platform::StreamOutputType type) {
  if (type != platform::StreamOutputType::Screen) return;
  // exchange lets just one callback log, even with several threads. The flag is not set again, so
  // a restarted stream on the same manager logs no first frame.
  if (firstFrame.exchange(false)) UtilDebugTrace(LD_INFO, "VirtualDisplayManager::stream First frame received");
  streamUpdateHandler(stream, sample);
}

// Turns one sample into a frame and a list of rectangles in left, top, right, bottom form. Missing
// metadata or a failed pixel lock drops the sample.
void VirtualDisplayManager::streamUpdateHandler(platform::ICaptureStream*, platform::SampleBuffer* sample) {
  const platform::DictArray* attachments = sample ? sample->Attachments() : nullptr;
  if (!attachments) {
    UtilDebugTrace(LD_ERROR,
                   "VirtualDisplayManager::streamUpdateHandler failed! No attachments found in sample buffer");
    return;
  }
  if (attachments->empty()) {
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::streamUpdateHandler failed! Attachments array is empty");
    return;
  }
  const platform::Dictionary* info = attachments->front().AsDictionary();
  if (!info) {
    UtilDebugTrace(
        LD_ERROR, "VirtualDisplayManager::streamUpdateHandler failed! First attachment is invalid or not a dictionary");
    return;
  }
  platform::PixelBufferRef image = sample->ImageBuffer();
  if (!image) return;  // a frame without new content
  if (const int status = image->LockBaseAddress(platform::kPixelBufferLockReadOnly); status != platform::kMediaOk) {
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::streamUpdateHandler CVPixelBufferLockBaseAddress failed! %d",
                   status);
    return;
  }
  // The pixel lock is needed only to read the dimensions; image itself keeps the buffer referenced
  // until the hand-off below.
  const double frameWidth = image->Width(), frameHeight = image->Height();
  image->UnlockBaseAddress(platform::kPixelBufferLockReadOnly);

  std::vector<_RECT> rects;
  const auto dirty = info->find(platform::kStreamFrameInfoDirtyRects);
  const platform::DictArray* values = dirty != info->end() ? dirty->second.AsArray() : nullptr;
  if (!values) {
    UtilDebugTrace(LD_ERROR,
                   "VirtualDisplayManager::streamUpdateHandler failed! No dirty rectangles or invalid type: %s",
                   dirty != info->end() ? dirty->second.TypeName() : "(null)");
  } else {
    long count = 0;
    for (const auto& value : *values) {
      const platform::Dictionary* rect = value.AsDictionary();
      if (!rect) {
        UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::streamUpdateHandler failed! Unexpected rectValue type: %s",
                       value.TypeName());
        ++count;
        continue;
      }
      const double x = NumberOf(*rect, "X"), y = NumberOf(*rect, "Y");
      const double w = NumberOf(*rect, "Width"), h = NumberOf(*rect, "Height");
      if (w <= 0 || h <= 0) {
        // An empty rectangle stands for the whole frame.
        rects.push_back({0, 0, static_cast<int32_t>(frameWidth), static_cast<int32_t>(frameHeight)});
        continue;
      }
      // Clips to the frame. In a 1920-wide frame, x = -10 with width 50 gives 0 to 40, and x =
      // 1900 with width 50 gives 1900 to 1920. A rectangle wholly outside ends up with right <=
      // left or bottom <= top and is skipped.
      const double left = std::max(x, 0.0), top = std::max(y, 0.0);
      const double right = std::min(x + w, frameWidth), bottom = std::min(y + h, frameHeight);
      if (right <= left || bottom <= top) {
        UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::streamUpdateHandler failed! Dirty rect %ld out of bounds!",
                       count);
        continue;
      }
      rects.push_back({RoundToPixel(left), RoundToPixel(top), RoundToPixel(right), RoundToPixel(bottom)});
      ++count;
    }
  }
  std::lock_guard guard(m_Lock);
  // A frame without usable rectangles is not handed over. The pointer is tested under the lock
  // because stopStream may have cleared it while the rectangles were being built.
  if (m_QueueStreamOutputBufferAddress && !rects.empty()) m_QueueStreamOutputBufferAddress->Insert(image, rects);
}

// Only logs: m_State, m_Stream and the display stay as they are until stopStream is called.
void VirtualDisplayManager::StreamDidStopWithError(platform::ICaptureStream*, const platform::DisplayError& error) {
  if (error)
    UtilDebugTrace(LD_ERROR, "VirtualDisplayManager::stream stopped with error: %s", error->c_str());
  else
    UtilDebugTrace(LD_INFO, "VirtualDisplayManager::stream didStopWithError stopped without error");
}

// The handle is a heap-allocated shared_ptr, because shared_from_this needs the manager to be
// owned by one. Null is returned when memory runs out.
VirtualDisplayManagerHandle VirtualDisplayManagerCreate() {
  try {
    return new std::shared_ptr<VirtualDisplayManager>(std::make_shared<VirtualDisplayManager>());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Drops only the handle's reference. Pending callbacks that hold their own keep the manager alive,
// and its destructor runs when the last one ends. A null handle is a no-op.
void VirtualDisplayManagerRelease(VirtualDisplayManagerHandle handle) {
  delete static_cast<std::shared_ptr<VirtualDisplayManager>*>(handle);
}

namespace {
// Returns a borrowed pointer, so the handle must not be released while a call through it is
// running.
VirtualDisplayManager* Manager(VirtualDisplayManagerHandle handle) {
  return handle ? static_cast<std::shared_ptr<VirtualDisplayManager>*>(handle)->get() : nullptr;
}
}  // namespace

// Like startStream below, gives false for a null handle as well as for a failed call.
bool addVirtualDisplay(VirtualDisplayManagerHandle handle, int connectorIndex, int width, int height, int fps,
                       std::string name) {
  VirtualDisplayManager* manager = Manager(handle);
  return manager && manager->addVirtualDisplay(connectorIndex, width, height, fps, name);
}

bool startStream(VirtualDisplayManagerHandle handle, QueueUpdateFrameBuffer* handOff, int width, int height, int fps) {
  VirtualDisplayManager* manager = Manager(handle);
  return manager && manager->startStream(handOff, width, height, fps);
}

void stopStream(VirtualDisplayManagerHandle handle) {
  if (VirtualDisplayManager* manager = Manager(handle)) manager->stopStream();
}
