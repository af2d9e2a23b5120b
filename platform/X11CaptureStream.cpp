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

#include "CaptureBufferPool.h"
#include "CapturePacer.h"
#include "PLTrace.h"
#include "PlatformDispatch.h"
#include "X11ConnectionLoss.h"
#include "X11ErrorTrap.h"

namespace platform {
namespace {

// Half-open box in frame coordinates.
struct Box {
  int left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
  int64_t Area() const { return Empty() ? 0 : int64_t(right - left) * (bottom - top); }
  bool Contains(const Box& inner) const {
    return left <= inner.left && top <= inner.top && right >= inner.right && bottom >= inner.bottom;
  }
};

Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Box Union(const std::vector<Box>& boxes) {
  Box all = boxes.front();
  for (const Box& b : boxes)
    all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
           std::max(all.bottom, b.bottom)};
  return all;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A row of the display into a buffer, every pixel opaque: the capture's one
// pass over the pixels, also built for AVX2 for processors that have it.
inline void RowCopyOpaqueLoop(const uint32_t* from, uint32_t* to, unsigned count) {
  for (unsigned i = 0; i < count; ++i) to[i] = from[i] | 0xff000000u;
}

void RowCopyOpaqueBase(const uint32_t* from, uint32_t* to, unsigned count) { RowCopyOpaqueLoop(from, to, count); }

__attribute__((target("avx2"))) void RowCopyOpaqueAvx2(const uint32_t* from, uint32_t* to, unsigned count) {
  RowCopyOpaqueLoop(from, to, count);
}

void RowCopyOpaque(const uint32_t* from, uint32_t* to, unsigned count) {
  static const auto copy = __builtin_cpu_supports("avx2") ? RowCopyOpaqueAvx2 : RowCopyOpaqueBase;
  copy(from, to, count);
}

// Past this many pending boxes they collapse into their union.
constexpr size_t kMaxPendingBoxes = 64;
// Past this many boxes to read, one read of their union costs less than a
// round trip each.
constexpr size_t kMaxReads = 8;
// Frames whose damage is remembered: a buffer last filled longer ago is
// filled whole.
constexpr size_t kDamageLogFrames = 8;

// The X side of one running capture: connection, damage, shared-memory
// image, buffer pool and cursor. A buffer is brought up to date by reading
// only what changed since it was last filled: the first frame and a buffer
// without a record read the whole display.
class CaptureSession {
 public:
  CaptureSession(const std::string& serverName, const DisplayRect& bounds, const CaptureStreamConfiguration& config)
      : m_Config(config),
        m_X(int(bounds.x)),
        m_Y(int(bounds.y)),
        m_Width(int(bounds.width)),
        m_Height(int(bounds.height)),
        m_Frame{0, 0, std::min(int(config.width), m_Width), std::min(int(config.height), m_Height)} {
    m_Display = X11DisplayOpen(serverName.c_str());
    if (!m_Display) {
      m_Error = "cannot open X display " + serverName;
      return;
    }
    m_Root = DefaultRootWindow(m_Display);
    // Failed reads then come back as results instead of ending the process.
    X11ErrorTrap trap(m_Display);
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
    m_Visual = attributes.visual;
    m_Depth = attributes.depth;
    ShmCreate_();
    m_Damage = XDamageCreate(m_Display, m_Root, XDamageReportNonEmpty);
    m_Region = XFixesCreateRegion(m_Display, nullptr, 0);
    m_Pool = CaptureBufferPool::Create(std::max(1u, config.queueDepth), config.width, config.height);
    if (!m_Pool) {
      m_Error = "pixel buffer allocation failed";
      return;
    }
    // The first frame shows the whole display.
    m_Pending.push_back(m_Frame);
    XSync(m_Display, False);
  }

  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  ~CaptureSession() {
    m_Pool.reset();  // buffers still in use live on
    if (m_Cursor) XFree(m_Cursor);
    if (!m_Display) return;
    if (m_Region) XFixesDestroyRegion(m_Display, m_Region);
    if (m_Damage) XDamageDestroy(m_Display, m_Damage);
    if (m_Shm.shmaddr) {
      XShmDetach(m_Display, &m_Shm);
      XSync(m_Display, False);
      shmdt(m_Shm.shmaddr);
    }
    XCloseDisplay(m_Display);
  }

  const std::string& Error() const { return m_Error; }
  int ConnectionFd() const { return ConnectionNumber(m_Display); }
  int PoolFd() const { return m_Pool->WakeFd(); }
  void PoolWakeClear() { m_Pool->WakeClear(); }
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

  // A free buffer of the pool for the frame, the newest frame's when it is
  // free; null when all are in use.
  PixelBuffer* FreeBuffer() { return m_Pool->Take(m_Newest); }

  // Brings the buffer up to date and draws the cursor; the sample carries
  // the pending rectangles, which are then cleared.
  SampleBuffer* Frame(PixelBuffer* buffer) {
    if (!Fill_(buffer)) return nullptr;
    Box cursor{};
    if (m_Config.showsCursor && m_Cursor) cursor = CursorDraw_(buffer);
    DictArray rects;
    for (const Box& box : m_Pending)
      rects.push_back(Dictionary{{"X", double(box.left)},
                                 {"Y", double(box.top)},
                                 {"Width", double(box.right - box.left)},
                                 {"Height", double(box.bottom - box.top)}});
    Filled_(buffer, cursor);
    SampleBuffer* sample = SampleBuffer::CreateWithImage(buffer);
    sample->SetAttachments(DictArray{Dictionary{{kStreamFrameInfoDirtyRects, std::move(rects)}}});
    sample->SetPresentationTimeUs(NowNs() / 1000);
    return sample;
  }

 private:
  // What a buffer of the pool held when it was last filled.
  struct Record {
    const PixelBuffer* buffer;
    uint64_t frame;  // its number
    Box cursor;      // where the cursor was drawn over the display's pixels
  };

  void ShmCreate_() {
    if (!XShmQueryExtension(m_Display)) return;  // XGetImage then
    // Room for the whole display; smaller reads use its start.
    const size_t size = size_t(m_Width) * 4 * size_t(m_Height);
    m_Shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* address = m_Shm.shmid >= 0 ? shmat(m_Shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (m_Shm.shmid >= 0) shmctl(m_Shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    if (address == reinterpret_cast<void*>(-1)) return;
    m_Shm.shmaddr = static_cast<char*>(address);
    m_Shm.readOnly = False;
    X11ErrorTrap trap(m_Display);
    XShmAttach(m_Display, &m_Shm);
    if (trap.Sync() != 0) {
      shmdt(m_Shm.shmaddr);
      m_Shm.shmaddr = nullptr;
    }
  }

  void Add_(Box box) {
    box = Intersect(box, m_Frame);
    if (box.Empty()) return;
    m_Pending.push_back(box);
    if (m_Pending.size() > kMaxPendingBoxes) m_Pending.assign(1, Union(m_Pending));
  }

  const Record* RecordOf_(const PixelBuffer* buffer) const {
    for (const Record& record : m_Records)
      if (record.buffer == buffer) return &record;
    return nullptr;
  }

  // The buffer then differs from the display only where damage comes later.
  bool Fill_(PixelBuffer* buffer) {
    std::vector<Box> reads = m_Pending;
    std::vector<Box> copies;
    const Record* record = RecordOf_(buffer);
    const Record* newest = RecordOf_(m_Newest);
    // Frames since the buffer was filled, all of whose damage is known.
    const bool known = record && record->frame + 1 + m_DamageLog.size() >= m_FrameCount;
    if (known) {
      reads.push_back(record->cursor);
      if (buffer != m_Newest && newest) {
        // What changed between the buffer's frame and the newest one is in
        // the newest buffer; its cursor is not the display's.
        const size_t from = m_DamageLog.size() - (m_FrameCount - record->frame - 1);
        for (size_t frame = from; frame < m_DamageLog.size(); ++frame)
          for (const Box& box : m_DamageLog[frame])
            if (std::none_of(m_Pending.begin(), m_Pending.end(), [&](const Box& p) { return p.Contains(box); }))
              copies.push_back(box);
        reads.push_back(newest->cursor);
      }
    }
    reads.erase(std::remove_if(reads.begin(), reads.end(), [](const Box& b) { return b.Empty(); }), reads.end());
    if (reads.size() > kMaxReads) reads.assign(1, Union(reads));
    int64_t area = 0;
    for (const Box& box : reads) area += box.Area();
    if (!known || area * 2 > m_Frame.Area()) {
      reads.assign(1, m_Frame);
      copies.clear();
    }
    for (const Box& box : copies) CopyBox_(*m_Newest, box, *buffer);
    for (const Box& box : reads)
      if (!Read_(box, buffer)) return false;
    return true;
  }

  // The box of the display into the buffer, every pixel opaque.
  bool Read_(const Box& box, PixelBuffer* buffer) {
    const unsigned width = unsigned(box.right - box.left), height = unsigned(box.bottom - box.top);
    XImage* image = nullptr;
    if (m_Shm.shmaddr) {
      image = XShmCreateImage(m_Display, m_Visual, unsigned(m_Depth), ZPixmap, m_Shm.shmaddr, &m_Shm, width, height);
      if (image && !XShmGetImage(m_Display, m_Root, image, m_X + box.left, m_Y + box.top, AllPlanes)) {
        XDestroyImage(image);
        image = nullptr;
      }
    } else {
      image = XGetImage(m_Display, m_Root, m_X + box.left, m_Y + box.top, width, height, AllPlanes, ZPixmap);
    }
    if (!image) return false;
    const bool ok = image->bits_per_pixel == 32;
    if (ok) {
      for (unsigned row = 0; row < height; ++row) {
        const auto* source = reinterpret_cast<const uint32_t*>(image->data + size_t(row) * image->bytes_per_line);
        uint8_t* target = buffer->BaseAddress() + size_t(box.top + row) * buffer->BytesPerRow() + size_t(box.left) * 4;
        RowCopyOpaque(source, reinterpret_cast<uint32_t*>(target), width);
      }
    }
    XDestroyImage(image);  // a shared-memory image leaves the segment alone
    return ok;
  }

  static void CopyBox_(const PixelBuffer& from, const Box& box, PixelBuffer& to) {
    for (int row = box.top; row < box.bottom; ++row)
      std::memcpy(to.BaseAddress() + size_t(row) * to.BytesPerRow() + size_t(box.left) * 4,
                  from.BaseAddress() + size_t(row) * from.BytesPerRow() + size_t(box.left) * 4,
                  size_t(box.right - box.left) * 4);
  }

  // Remembers the frame's damage and what the buffer now holds.
  void Filled_(const PixelBuffer* buffer, const Box& cursor) {
    m_DamageLog.push_back(std::move(m_Pending));
    m_Pending.clear();
    if (m_DamageLog.size() > kDamageLogFrames) m_DamageLog.erase(m_DamageLog.begin());
    const Record record{buffer, m_FrameCount++, cursor};
    auto it = std::find_if(m_Records.begin(), m_Records.end(), [&](const Record& r) { return r.buffer == buffer; });
    if (it == m_Records.end())
      m_Records.push_back(record);
    else
      *it = record;
    m_Newest = buffer;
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

  // Returns the part of the buffer it drew over.
  Box CursorDraw_(PixelBuffer* buffer) {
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
    return visible.Empty() ? Box{} : visible;
  }

  const CaptureStreamConfiguration m_Config;
  const int m_X, m_Y, m_Width, m_Height;
  const Box m_Frame;  // the part of the buffer that the display covers
  Display* m_Display = nullptr;
  Window m_Root = None;
  Visual* m_Visual = nullptr;
  int m_Depth = 0;
  int m_DamageEvent = 0;
  Damage m_Damage = None;
  XserverRegion m_Region = None;
  XShmSegmentInfo m_Shm{};
  std::shared_ptr<CaptureBufferPool> m_Pool;
  std::vector<Box> m_Pending;
  std::vector<std::vector<Box>> m_DamageLog;  // of the newest frames, oldest first
  std::vector<Record> m_Records;
  uint64_t m_FrameCount = 0;
  const PixelBuffer* m_Newest = nullptr;  // the newest frame's buffer; the pool keeps it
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
  for (SampleBuffer* sample : m_Deliveries) sample->Release();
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
  // A stopped stream starts again once its stop has joined the thread: that
  // thread's wake pipe and exit request go with it.
  if (m_Started || m_Thread.joinable() || !WakePipeRenew_()) {
    Dispatcher().PostGlobalHigh([completion] { completion(DisplayError("the stream cannot be started")); });
    return;
  }
  m_Exit = false;
  m_Started = true;
  m_Thread = std::thread([this, completion] { Run_(completion); });
}

bool X11CaptureStream::WakePipeRenew_() {
  for (int& fd : m_Wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  return pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) == 0;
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
  {
    std::lock_guard guard(m_DeliveryLock);
    m_Deliveries.push_back(sample);
    if (m_Delivering) return;
    m_Delivering = true;
  }
  DeliveryPost_();
}

void X11CaptureStream::DeliveryPost_() {
  // One frame per task, so that other work on the queue is not held up.
  Dispatcher().PostGlobalHigh([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->DeliverOldest_();
  });
}

void X11CaptureStream::DeliverOldest_() {
  SampleBuffer* sample = nullptr;
  {
    std::lock_guard guard(m_DeliveryLock);
    sample = m_Deliveries.front();
    m_Deliveries.pop_front();
  }
  std::shared_ptr<IStreamOutput> output;
  {
    std::lock_guard guard(m_Lock);
    output = m_Output.lock();
  }
  if (output) output->StreamDidOutputSampleBuffer(this, sample, StreamOutputType::Screen);
  sample->Release();
  {
    std::lock_guard guard(m_DeliveryLock);
    m_Delivering = !m_Deliveries.empty();
    if (!m_Delivering) return;
  }
  DeliveryPost_();
}

void X11CaptureStream::Run_(StreamCompletion startCompletion) {
  CaptureSession session(m_ServerName, m_Bounds, m_Configuration);
  if (!session.Error().empty()) {
    Dispatcher().PostGlobalHigh([startCompletion, error = session.Error()] { startCompletion(error); });
    return;
  }
  Dispatcher().PostGlobalHigh([startCompletion] { startCompletion(std::nullopt); });
  CapturePacer pacer(m_Configuration.minimumFrameIntervalValue, m_Configuration.minimumFrameIntervalTimescale);
  bool starved = false;
  DisplayError failure;
  while (!m_Exit) {
    // Without pending damage the interval paces the cursor check; a starved
    // capture waits for a buffer to come back.
    int64_t timeoutNs = pacer.IntervalNs();
    if (session.HasPending()) timeoutNs = starved ? -1 : std::max<int64_t>(0, pacer.NextAllowedNs() - NowNs());
    if (session.EventsQueued()) timeoutNs = 0;
    pollfd fds[3] = {{session.ConnectionFd(), POLLIN, 0}, {m_Wake[0], POLLIN, 0}, {session.PoolFd(), POLLIN, 0}};
    const timespec timeout{timeoutNs / 1000000000, timeoutNs % 1000000000};
    ppoll(fds, 3, timeoutNs < 0 ? nullptr : &timeout, nullptr);
    if (m_Exit) break;
    if (X11ServerLost()) {
      failure = "the connection to the X server was lost";
      break;
    }
    if (fds[2].revents & POLLIN) session.PoolWakeClear();
    session.Collect();
    const int64_t now = NowNs();
    if (!session.HasPending() || pacer.NextAllowedNs() > now) continue;
    PixelBuffer* buffer = session.FreeBuffer();
    if (!buffer) {
      // All buffers in use: keep the damage until one comes back.
      if (!starved) UtilDebugTrace(LD_DEBUG, "DisplayServer: capture waits for a free buffer");
      starved = true;
      continue;
    }
    starved = false;
    pacer.FrameSent(now);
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
