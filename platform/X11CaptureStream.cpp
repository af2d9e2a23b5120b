#include "X11CaptureStream.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

#include "PLTrace.h"
#include "PlatformDispatch.h"
#include "X11ErrorTrap.h"

namespace platform {
namespace {

// Half-open box in frame coordinates.
struct Box {
  int left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
};

Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Past this many pending boxes they collapse into their union.
constexpr size_t kMaxPendingBoxes = 64;

// The X side of one running capture: connection, damage, shared-memory
// image, buffer pool and cursor.
class CaptureSession {
 public:
  CaptureSession(const std::string& serverName, const DisplayRect& bounds, const CaptureStreamConfiguration& config)
      : m_Config(config),
        m_X(int(bounds.x)),
        m_Y(int(bounds.y)),
        m_Width(int(bounds.width)),
        m_Height(int(bounds.height)),
        m_Frame{0, 0, std::min(int(config.width), m_Width), std::min(int(config.height), m_Height)} {
    m_Display = XOpenDisplay(serverName.c_str());
    if (!m_Display) {
      m_Error = "cannot open X display " + serverName;
      return;
    }
    m_Root = DefaultRootWindow(m_Display);
    int damageError, fixesEvent, fixesError;
    if (!XDamageQueryExtension(m_Display, &m_DamageEvent, &damageError) ||
        !XFixesQueryExtension(m_Display, &fixesEvent, &fixesError)) {
      m_Error = "X server without DAMAGE or XFIXES";
      return;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(m_Display, m_Root, &attributes);
    if (attributes.depth < 24 || attributes.visual->red_mask != 0xff0000 || attributes.visual->blue_mask != 0xff) {
      m_Error = "X visual is not 24-bit RGB";
      return;
    }
    ShmImageCreate_(attributes);
    m_Damage = XDamageCreate(m_Display, m_Root, XDamageReportNonEmpty);
    m_Region = XFixesCreateRegion(m_Display, nullptr, 0);
    for (uint32_t i = 0; i < std::max(1u, config.queueDepth); ++i) {
      PixelBuffer* buffer = PixelBuffer::Create(config.width, config.height, kPixelFormat32BGRA);
      if (!buffer) {
        m_Error = "pixel buffer allocation failed";
        return;
      }
      m_Pool.push_back(buffer);
    }
    // The first frame shows the whole display.
    m_Pending.push_back(m_Frame);
    XSync(m_Display, False);
  }

  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  ~CaptureSession() {
    for (PixelBuffer* buffer : m_Pool) buffer->Release();  // buffers still in use live on
    if (m_Cursor) XFree(m_Cursor);
    if (!m_Display) return;
    if (m_Region) XFixesDestroyRegion(m_Display, m_Region);
    if (m_Damage) XDamageDestroy(m_Display, m_Damage);
    if (m_ShmImage) {
      XShmDetach(m_Display, &m_Shm);
      XDestroyImage(m_ShmImage);
      shmdt(m_Shm.shmaddr);
    }
    XCloseDisplay(m_Display);
  }

  const std::string& Error() const { return m_Error; }
  int ConnectionFd() const { return ConnectionNumber(m_Display); }
  bool HasPending() const { return !m_Pending.empty(); }
  bool EventsQueued() const { return XEventsQueued(m_Display, QueuedAlready) > 0; }

  // Reads queued events and collects damage and cursor changes.
  void Collect() {
    bool damaged = false;
    while (XPending(m_Display)) {
      XEvent event;
      XNextEvent(m_Display, &event);
      if (event.type == m_DamageEvent + XDamageNotify) damaged = true;
    }
    if (damaged) {
      // Moving the damage into a region re-arms the notification.
      XDamageSubtract(m_Display, m_Damage, None, m_Region);
      int count = 0;
      XRectangle* rects = XFixesFetchRegion(m_Display, m_Region, &count);
      for (int i = 0; i < count; ++i)
        Add_({rects[i].x - m_X, rects[i].y - m_Y, rects[i].x - m_X + rects[i].width,
              rects[i].y - m_Y + rects[i].height});
      if (rects) XFree(rects);
    }
    if (m_Config.showsCursor) CursorCheck_();
  }

  // A free buffer of the pool, retained for the frame; null when all are in use.
  PixelBuffer* FreeBuffer() {
    for (PixelBuffer* buffer : m_Pool)
      if (buffer->RetainCount() == 1) return buffer->Retain();
    return nullptr;
  }

  // Fills the buffer with the display's pixels and the cursor; the sample
  // carries the pending rectangles, which are then cleared.
  SampleBuffer* Frame(PixelBuffer* buffer) {
    if (!ReadPixels_(buffer)) return nullptr;
    if (m_Config.showsCursor && m_Cursor) CursorDraw_(buffer);
    DictArray rects;
    for (const Box& box : m_Pending)
      rects.push_back(Dictionary{{"X", double(box.left)},
                                 {"Y", double(box.top)},
                                 {"Width", double(box.right - box.left)},
                                 {"Height", double(box.bottom - box.top)}});
    m_Pending.clear();
    SampleBuffer* sample = SampleBuffer::CreateWithImage(buffer);
    sample->SetAttachments(DictArray{Dictionary{{kStreamFrameInfoDirtyRects, std::move(rects)}}});
    sample->SetPresentationTimeUs(static_cast<int64_t>(NowMs()) * 1000);
    return sample;
  }

 private:
  void ShmImageCreate_(const XWindowAttributes& attributes) {
    if (!XShmQueryExtension(m_Display)) return;  // XGetImage then
    m_ShmImage = XShmCreateImage(m_Display, attributes.visual, attributes.depth, ZPixmap, nullptr, &m_Shm,
                                 unsigned(m_Width), unsigned(m_Height));
    if (!m_ShmImage) return;
    m_Shm.shmid = shmget(IPC_PRIVATE, size_t(m_ShmImage->bytes_per_line) * m_Height, IPC_CREAT | 0600);
    m_Shm.shmaddr = m_Shm.shmid >= 0 ? static_cast<char*>(shmat(m_Shm.shmid, nullptr, 0)) : nullptr;
    if (m_Shm.shmaddr == reinterpret_cast<char*>(-1)) m_Shm.shmaddr = nullptr;
    m_Shm.readOnly = False;
    bool attached = false;
    if (m_Shm.shmaddr) {
      m_ShmImage->data = m_Shm.shmaddr;
      X11ErrorTrap trap(m_Display);
      XShmAttach(m_Display, &m_Shm);
      attached = trap.Sync() == 0;
    }
    if (m_Shm.shmid >= 0) shmctl(m_Shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    if (!attached) {
      if (m_Shm.shmaddr) shmdt(m_Shm.shmaddr);
      m_ShmImage->data = nullptr;
      XDestroyImage(m_ShmImage);
      m_ShmImage = nullptr;
    }
  }

  void Add_(Box box) {
    box = Intersect(box, m_Frame);
    if (box.Empty()) return;
    m_Pending.push_back(box);
    if (m_Pending.size() <= kMaxPendingBoxes) return;
    Box all = m_Pending.front();
    for (const Box& b : m_Pending)
      all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
             std::max(all.bottom, b.bottom)};
    m_Pending.assign(1, all);
  }

  bool ReadPixels_(PixelBuffer* buffer) {
    X11ErrorTrap trap(m_Display);
    XImage* image = m_ShmImage;
    if (image) {
      if (!XShmGetImage(m_Display, m_Root, image, m_X, m_Y, AllPlanes)) return false;
    } else {
      image = XGetImage(m_Display, m_Root, m_X, m_Y, unsigned(m_Width), unsigned(m_Height), AllPlanes, ZPixmap);
      if (!image) return false;
    }
    const bool ok = trap.Sync() == 0 && image->bits_per_pixel == 32;
    if (ok) {
      for (int row = 0; row < m_Frame.bottom; ++row) {
        const auto* source = reinterpret_cast<const uint32_t*>(image->data + size_t(row) * image->bytes_per_line);
        auto* target = reinterpret_cast<uint32_t*>(buffer->BaseAddress() + size_t(row) * buffer->BytesPerRow());
        for (int column = 0; column < m_Frame.right; ++column) target[column] = source[column] | 0xff000000u;
      }
    }
    if (image != m_ShmImage) XDestroyImage(image);
    return ok;
  }

  // Xvfb leaves the cursor out of the root's pixels and reports no damage
  // for it: track it and mark where it was and where it is.
  void CursorCheck_() {
    XFixesCursorImage* cursor = XFixesGetCursorImage(m_Display);
    if (!cursor) return;
    const Box now{cursor->x - cursor->xhot - m_X, cursor->y - cursor->yhot - m_Y,
                  cursor->x - cursor->xhot - m_X + cursor->width, cursor->y - cursor->yhot - m_Y + cursor->height};
    const bool changed = !m_Cursor || m_Cursor->cursor_serial != cursor->cursor_serial ||
                         m_CursorBox.left != now.left || m_CursorBox.top != now.top;
    if (!changed) {
      XFree(cursor);
      return;
    }
    if (m_Cursor) {
      Add_(m_CursorBox);
      XFree(m_Cursor);
    }
    m_Cursor = cursor;
    m_CursorBox = now;
    Add_(now);
  }

  void CursorDraw_(PixelBuffer* buffer) {
    const Box visible = Intersect(m_CursorBox, m_Frame);
    for (int y = visible.top; y < visible.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(buffer->BaseAddress() + size_t(y) * buffer->BytesPerRow());
      for (int x = visible.left; x < visible.right; ++x) {
        // Premultiplied ARGB over the frame.
        const auto pixel = static_cast<uint32_t>(
            m_Cursor->pixels[size_t(y - m_CursorBox.top) * m_Cursor->width + size_t(x - m_CursorBox.left)]);
        const uint32_t alpha = pixel >> 24;
        if (alpha == 0) continue;
        uint32_t out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t over = (pixel >> shift) & 0xff, under = (row[x] >> shift) & 0xff;
          out |= std::min(255u, over + under * (255 - alpha) / 255) << shift;
        }
        row[x] = out;
      }
    }
  }

  const CaptureStreamConfiguration m_Config;
  const int m_X, m_Y, m_Width, m_Height;
  const Box m_Frame;  // the part of the buffer that the display covers
  Display* m_Display = nullptr;
  Window m_Root = None;
  int m_DamageEvent = 0;
  Damage m_Damage = None;
  XserverRegion m_Region = None;
  XShmSegmentInfo m_Shm{};
  XImage* m_ShmImage = nullptr;
  std::vector<PixelBuffer*> m_Pool;  // one reference each; in use while retained elsewhere
  std::vector<Box> m_Pending;
  XFixesCursorImage* m_Cursor = nullptr;
  Box m_CursorBox{};
  std::string m_Error;
};

}  // namespace

X11CaptureStream::X11CaptureStream(std::string serverName, DisplayRect bounds, CaptureStreamConfiguration configuration,
                                   std::weak_ptr<IStreamDelegate> delegate)
    : m_ServerName(std::move(serverName)),
      m_Bounds(bounds),
      m_Configuration(configuration),
      m_Delegate(std::move(delegate)) {}

X11CaptureStream::~X11CaptureStream() {
  Wake_();
  Join_();
  for (int fd : m_Wake)
    if (fd >= 0) close(fd);
}

bool X11CaptureStream::AddStreamOutput(std::weak_ptr<IStreamOutput> output, StreamOutputType type,
                                       DisplayError& error) {
  if (type != StreamOutputType::Screen) {
    error = "only screen output is captured";
    return false;
  }
  std::lock_guard guard(m_Lock);
  m_Output = std::move(output);
  return true;
}

void X11CaptureStream::StartCapture(StreamCompletion completion) {
  std::lock_guard guard(m_Lock);
  if (m_Started || m_Thread.joinable() || pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Dispatcher().PostGlobalHigh([completion] { completion(DisplayError("the stream cannot be started")); });
    return;
  }
  m_Started = true;
  m_Thread = std::thread([this, completion] { Run_(completion); });
}

void X11CaptureStream::StopCapture(StreamCompletion completion) {
  {
    std::lock_guard guard(m_Lock);
    if (!m_Started) {
      Dispatcher().PostGlobalHigh([completion] { completion(DisplayError("the stream is not running")); });
      return;
    }
    m_Started = false;
  }
  Wake_();
  Dispatcher().PostGlobalHigh([self = shared_from_this(), completion] {
    self->Join_();
    completion(std::nullopt);
  });
}

void X11CaptureStream::Wake_() {
  m_Exit = true;
  if (m_Wake[1] >= 0 && write(m_Wake[1], "x", 1) < 0) {
    // A full pipe already wakes the thread.
  }
}

void X11CaptureStream::Join_() {
  std::lock_guard guard(m_Lock);
  if (m_Thread.joinable()) m_Thread.join();
}

void X11CaptureStream::Deliver_(SampleBuffer* sample) {
  Dispatcher().PostGlobalHigh([weak = weak_from_this(), sample] {
    if (auto self = weak.lock()) {
      std::shared_ptr<IStreamOutput> output;
      {
        std::lock_guard guard(self->m_Lock);
        output = self->m_Output.lock();
      }
      if (output) output->StreamDidOutputSampleBuffer(self.get(), sample, StreamOutputType::Screen);
    }
    sample->Release();
  });
}

void X11CaptureStream::Run_(StreamCompletion startCompletion) {
  CaptureSession session(m_ServerName, m_Bounds, m_Configuration);
  if (!session.Error().empty()) {
    Dispatcher().PostGlobalHigh([startCompletion, error = session.Error()] { startCompletion(error); });
    return;
  }
  Dispatcher().PostGlobalHigh([startCompletion] { startCompletion(std::nullopt); });
  const uint64_t intervalMs = std::max<int64_t>(
      1, 1000 * m_Configuration.minimumFrameIntervalValue / std::max(1, m_Configuration.minimumFrameIntervalTimescale));
  uint64_t nextFrameAt = 0;
  bool starved = false;
  DisplayError failure;
  while (!m_Exit) {
    const uint64_t now = NowMs();
    // Without pending damage the interval paces the cursor check.
    uint64_t timeout = intervalMs;
    if (session.HasPending()) timeout = nextFrameAt > now ? nextFrameAt - now : 0;
    if (session.EventsQueued()) timeout = 0;
    pollfd fds[2] = {{session.ConnectionFd(), POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
    poll(fds, 2, static_cast<int>(timeout));
    if (m_Exit) break;
    session.Collect();
    if (!session.HasPending() || NowMs() < nextFrameAt) continue;
    nextFrameAt = NowMs() + intervalMs;
    PixelBuffer* buffer = session.FreeBuffer();
    if (!buffer) {
      // All buffers in use: keep the damage for a later frame.
      if (!starved) UtilDebugTrace(LD_DEBUG, "DisplayServer: capture waits for a free buffer");
      starved = true;
      continue;
    }
    starved = false;
    SampleBuffer* sample = session.Frame(buffer);
    buffer->Release();
    if (!sample) {
      failure = "reading the display's pixels failed";
      break;
    }
    Deliver_(sample);
  }
  if (failure) {
    Dispatcher().PostGlobalHigh([delegate = m_Delegate, self = weak_from_this(), failure] {
      auto target = delegate.lock();
      auto stream = self.lock();
      if (target) target->StreamDidStopWithError(stream.get(), failure);
    });
  }
}

}  // namespace platform
