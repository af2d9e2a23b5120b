/*
 * Lists the displays of an X server: its connected outputs, monitors that other clients defined,
 * and virtual displays made here as RandR monitors without outputs. Public methods take m_Lock,
 * and the helpers whose names end in an underscore run under it. A virtual display starts as a
 * record in Create, gets its monitor in ApplySettings, which finds a free area and grows the
 * screen if needed, and goes in Remove. A change is announced by the watcher when the server sends
 * events for it, otherwise by the method that made it.
 */
#include "X11DisplayRegistry.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>

#include "PLTrace.h"
#include "PlatformDesktopSize.h"
#include "X11ConnectionLoss.h"
#include "X11ErrorTrap.h"

namespace platform {
namespace {

// Stands in where no timing is known: modes with zero totals, monitors without outputs and the
// bare server's screen.
constexpr double kAssumedRefreshRate = 60;
// Physical sizes are made up for 96 dots per inch; int() drops the fraction, so 1000 pixels become
// 264 mm.
constexpr double kMillimetresPerPixel = 25.4 / 96;
// Xvfb's only output, which shows its whole screen.
constexpr const char* kServerScreenOutput = "screen";
// TigerVNC's Xvnc announces a RandR maximum of 32768 pixels but ends itself
// (taking the user's session with it) on a screen side past its pixel
// buffer's limit.
constexpr const char* kVncExtension = "VNC-EXTENSION";
constexpr int kVncScreenLimit = 16384;

// The strict comparisons let rectangles touch: one ending at x 1920 does not overlap one starting
// at 1920. Place_ relies on this to put displays edge to edge.
bool Overlaps(const DisplayRect& a, const DisplayRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The result points into resources and is valid only until those are freed; null when the id is
// not listed.
const XRRModeInfo* ModeFind(const XRRScreenResources* resources, RRMode id) {
  for (int i = 0; i < resources->nmode; ++i)
    if (resources->modes[i].id == id) return &resources->modes[i];
  return nullptr;
}

// Pixel clock over pixels per full scan, blanking included: 148500000 / (2200 * 1125) = 60 Hz.
double RefreshRate(const XRRModeInfo& mode) {
  if (mode.dotClock == 0 || mode.hTotal == 0 || mode.vTotal == 0) return kAssumedRefreshRate;
  return double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
}

// The value is a bit mask that may also carry reflection bits; these are ignored, and an unrotated
// CRTC gives 0.
double RotationDegrees(Rotation rotation) {
  if (rotation & RR_Rotate_90) return 90;
  if (rotation & RR_Rotate_180) return 180;
  if (rotation & RR_Rotate_270) return 270;
  return 0;
}

}  // namespace

X11DisplayRegistry::~X11DisplayRegistry() {
  std::lock_guard guard(m_Lock);
  // m_Display stays set after a loss, but a lost connection may not be used again, not even to
  // close it.
  if (!m_Display || X11ServerLost()) return;
  // RandR monitors outlive the client that made them, so they are deleted while the connection is
  // still open.
  for (auto& [id, display] : m_Virtual)
    if (display.monitor != None) MonitorDelete_(display.monitor);
  XCloseDisplay(m_Display);
}

bool X11DisplayRegistry::Connect_() {
  // Another thread may have seen the loss on this connection.
  if (X11ServerLost()) return false;
  if (m_Display) return true;
  m_Display = X11DisplayOpen(nullptr);
  if (!m_Display) {
    if (!m_OpenFailureTraced) {
      // Callers retry on each request, so the failure is traced only once. XDisplayName resolves
      // null to the DISPLAY setting for the message.
      const char* name = XDisplayName(nullptr);
      UtilDebugTrace(LD_ERROR, "DisplayServer: cannot open X display \"%s\"", name ? name : "");
      m_OpenFailureTraced = true;
    }
    return false;
  }
  int major = 0, minor = 0;
  if (!XRRQueryVersion(m_Display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
    UtilDebugTrace(LD_ERROR, "DisplayServer: RandR 1.5 missing (%d.%d): no virtual displays", major, minor);
  int opcode = 0, event = 0, error = 0;
  // Only the extension's presence matters; the three codes are just required outputs. ScreenFit_
  // applies the limit.
  if (XQueryExtension(m_Display, kVncExtension, &opcode, &event, &error)) m_ScreenLimit = kVncScreenLimit;
  // The events the watcher fires on, so that the registry sees whether the
  // server reports its own changes.
  const Window root = DefaultRootWindow(m_Display);
  XSelectInput(m_Display, root, StructureNotifyMask);
  XRRSelectInput(m_Display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  // Sends the event selection to the server now, ahead of any change the registry makes.
  XSync(m_Display, False);
  m_Watcher.Start(DisplayString(m_Display));
  return true;
}

// Empties the queue without waiting for more and tells whether anything was in it. Events already
// taken here cannot count for a later change.
bool X11DisplayRegistry::EventsTake_() {
  bool taken = false;
  while (XPending(m_Display)) {
    XEvent event;
    XNextEvent(m_Display, &event);
    XRRUpdateConfiguration(&event);  // keeps the screen size Xlib reports current
    taken = true;
  }
  return taken;
}

// After a change of our own: true when the server sent no event for it, or when no watcher runs to
// pass the event on. EventsTake_ stands first so that the queue is emptied in either case.
bool X11DisplayRegistry::NoticeOwed_() { return !EventsTake_() || !m_Watcher.Running(); }

std::string X11DisplayRegistry::ServerName() {
  std::lock_guard guard(m_Lock);
  return Connect_() ? DisplayString(m_Display) : std::string();
}

// One entry for each connected output, whether it shows a picture or not. Ids are left unset, and
// ServerDisplays_ assigns them after sorting.
std::vector<DisplayInfo> X11DisplayRegistry::OutputDisplays_() {
  std::vector<DisplayInfo> displays;
  const Window root = DefaultRootWindow(m_Display);
  // An output or CRTC that goes while it is read answers with an error: it is skipped.
  X11ErrorTrap trap(m_Display);
  // The Current variant returns what the server already knows, without the slow probing of the
  // hardware.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, root);
  if (!resources) return displays;
  const RROutput primary = XRRGetOutputPrimary(m_Display, root);
  std::vector<RRCrtc> crtcs;  // of each display, None when it shows nothing
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(m_Display, resources, resources->outputs[i]);
    if (!output) continue;
    // The server's whole-screen output is left out here, so that ServerDisplays_ can put its own
    // main display in its place.
    if (output->connection != RR_Connected || std::strcmp(output->name, kServerScreenOutput) == 0) {
      XRRFreeOutputInfo(output);
      continue;
    }
    DisplayInfo info;
    info.main = resources->outputs[i] == primary;
    info.active = false;
    // RandR lists an output's preferred modes first.
    for (int m = 0; m < output->nmode; ++m)
      if (const XRRModeInfo* mode = ModeFind(resources, output->modes[m]))
        info.modes.push_back({mode->width, mode->height, RefreshRate(*mode), m < output->npreferred});
    RRCrtc shownBy = None;
    if (XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(m_Display, resources, output->crtc) : nullptr) {
      if (crtc->mode != None) {
        shownBy = output->crtc;
        info.active = true;
        // The CRTC's size is the one after rotation, the mode's the one before: a 1920x1080 mode
        // turned by 90 degrees has bounds of 1080x1920 but a pixelWidth of 1920.
        info.bounds = {double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
        info.rotation = RotationDegrees(crtc->rotation);
        if (const XRRModeInfo* mode = ModeFind(resources, crtc->mode)) {
          info.pixelWidth = mode->width;
          info.pixelHeight = mode->height;
        }
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
    // Both vectors grow together, so that index i means the same display in the mirror check
    // below.
    displays.push_back(info);
    crtcs.push_back(shownBy);
  }
  XRRFreeScreenResources(resources);
  // Outputs on one CRTC, or on CRTCs showing the same area, mirror each other.
  for (size_t i = 0; i < displays.size(); ++i) {
    for (size_t j = i + 1; j < displays.size(); ++j) {
      const DisplayRect& a = displays[i].bounds;
      const DisplayRect& b = displays[j].bounds;
      const bool sameArea = a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
      // Displays that show nothing all have the same default bounds; the None tests keep them from
      // passing as mirrors.
      if (crtcs[i] != None && crtcs[j] != None && (crtcs[i] == crtcs[j] || sameArea))
        displays[i].mirrored = displays[j].mirrored = true;
    }
  }
  return displays;
}

std::vector<DisplayInfo> X11DisplayRegistry::ServerDisplays_() {
  std::vector<DisplayInfo> displays = OutputDisplays_();
  // Monitors without outputs that others made are displays of their own.
  const Window root = DefaultRootWindow(m_Display);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(m_Display, root, True, &count);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& monitor = monitors[i];
    // Our own monitors are left out: Displays adds them with their lasting ids, and Place_ adds
    // their areas itself.
    const bool ours = std::any_of(m_Virtual.begin(), m_Virtual.end(),
                                  [&](const auto& entry) { return entry.second.monitor == monitor.name; });
    // A monitor with outputs covers displays that OutputDisplays_ has already listed.
    if (ours || monitor.noutput > 0) continue;
    DisplayInfo info;
    info.bounds = {double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)};
    info.pixelWidth = static_cast<uint32_t>(monitor.width);
    info.pixelHeight = static_cast<uint32_t>(monitor.height);
    info.modes = {{info.pixelWidth, info.pixelHeight, kAssumedRefreshRate}};
    info.main = monitor.primary;
    displays.push_back(info);
  }
  if (monitors) XRRFreeMonitors(monitors);
  // Connected outputs that show nothing do not count, so this can also apply when the list is not
  // empty.
  if (std::none_of(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.active; })) {
    // A bare server (Xvfb): the main display is the top-left part of the screen.
    const int screen = DefaultScreen(m_Display);
    DisplayInfo info;
    info.pixelWidth = static_cast<uint32_t>(std::min(kDesktopMainDisplayWidth, DisplayWidth(m_Display, screen)));
    info.pixelHeight = static_cast<uint32_t>(std::min(kDesktopMainDisplayHeight, DisplayHeight(m_Display, screen)));
    info.bounds = {0, 0, double(info.pixelWidth), double(info.pixelHeight)};
    info.modes = {{info.pixelWidth, info.pixelHeight, kAssumedRefreshRate}};
    displays.insert(displays.begin(), info);
  }
  // Two stable passes: the active primary goes first, then the active ones go before the rest.
  // With A inactive, B active and C active and primary, A B C becomes C A B, then C B A.
  std::stable_partition(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.main && d.active; });
  std::stable_partition(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.active; });
  for (size_t i = 0; i < displays.size(); ++i) {
    // Ids follow the position in the list, so a server display's id can change when outputs come
    // or go. The first entry alone is main, whatever RandR called primary.
    displays[i].id = kMainDisplayId + static_cast<uint32_t>(i);
    displays[i].main = i == 0;
  }
  return displays;
}

// Built from the record alone, without asking the server: bounds are those ApplySettings_ last
// stored.
DisplayInfo X11DisplayRegistry::Info_(uint32_t id, const VirtualDisplay& display) const {
  DisplayInfo info;
  info.id = id;
  info.serialNumber = display.descriptor.serialNum;
  info.bounds = display.bounds;
  info.pixelWidth = static_cast<uint32_t>(display.bounds.width);
  info.pixelHeight = static_cast<uint32_t>(display.bounds.height);
  info.modes = display.settings.modes;
  info.hiDPI = display.settings.hiDPI.value_or(false);  // recorded; the scale stays 1
  return info;
}

std::vector<DisplayInfo> X11DisplayRegistry::Displays() {
  std::lock_guard guard(m_Lock);
  if (!Connect_()) return {};
  EventsTake_();  // of changes others made: the watcher reports them
  std::vector<DisplayInfo> displays = ServerDisplays_();
  for (const auto& [id, display] : m_Virtual)
    if (display.monitor != None) displays.push_back(Info_(id, display));
  // Virtual displays were added behind inactive outputs; this moves them ahead while the main
  // display stays first.
  std::stable_partition(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.active; });
  return displays;
}

// Knows virtual displays only, and only while they have a monitor; an id from the server's own
// list is not found here.
std::optional<DisplayInfo> X11DisplayRegistry::Find(uint32_t id) {
  std::lock_guard guard(m_Lock);
  auto it = m_Virtual.find(id);
  if (it == m_Virtual.end() || it->second.monitor == None) return std::nullopt;
  return Info_(id, it->second);
}

// Only records the descriptor. The display stays out of Displays and Find until ApplySettings
// gives it a monitor. 0 means failure.
uint32_t X11DisplayRegistry::Create(const VirtualDisplayDescriptor& descriptor) {
  std::lock_guard guard(m_Lock);
  if (!Connect_()) return 0;
  const uint32_t id = m_NextId++;
  m_Virtual[id].descriptor = descriptor;
  return id;
}

// Makes sure the screen reaches the given right and bottom edges. It only ever grows the screen;
// removing a display does not shrink it again.
bool X11DisplayRegistry::ScreenFit_(int right, int bottom) {
  const Window root = DefaultRootWindow(m_Display);
  Window rootReturn;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(m_Display, root, &rootReturn, &x, &y, &width, &height, &border, &depth)) return false;
  if (right <= int(width) && bottom <= int(height)) return true;
  int minWidth, minHeight, maxWidth, maxHeight;
  if (!XRRGetScreenSizeRange(m_Display, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) return false;
  if (m_ScreenLimit > 0) {
    maxWidth = std::min(maxWidth, m_ScreenLimit);
    maxHeight = std::min(maxHeight, m_ScreenLimit);
  }
  if (right > maxWidth || bottom > maxHeight) return false;
  // Each side keeps at least its present size: a 1920x1080 screen asked for 3200x720 becomes
  // 3200x1080.
  const int newWidth = std::max(right, int(width)), newHeight = std::max(bottom, int(height));
  X11ErrorTrap trap(m_Display);
  XRRSetScreenSize(m_Display, root, newWidth, newHeight, int(newWidth * kMillimetresPerPixel),
                   int(newHeight * kMillimetresPerPixel));
  // The resize request has no reply, so a refusal shows only once the trap has synchronized.
  return trap.Sync() == 0;
}

bool X11DisplayRegistry::Place_(uint32_t width, uint32_t height, DisplayRect& bounds) {
  std::vector<DisplayRect> taken;
  for (const auto& display : ActiveOnly(ServerDisplays_())) taken.push_back(display.bounds);
  // ServerDisplays_ sorts the main display to the front and adds one when none is active, so the
  // list has a first entry.
  const DisplayRect main = taken.front();
  for (const auto& [id, display] : m_Virtual)
    if (display.monitor != None) taken.push_back(display.bounds);
  bounds = {main.x + main.width, main.y, double(width), double(height)};
  // Slides the new area right past each rectangle it hits and checks again until a whole pass
  // moves nothing. With displays over 0-1920 and 1920-3200, it starts at 1920 and ends at 3200. x
  // grows with each move, so the loop ends; y stays at the main display's top.
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& rect : taken) {
      if (Overlaps(bounds, rect)) {
        bounds.x = rect.x + rect.width;
        moved = true;
      }
    }
  }
  return ScreenFit_(int(bounds.x + bounds.width), int(bounds.y + bounds.height));
}

bool X11DisplayRegistry::ApplySettings(uint32_t id, const VirtualDisplaySettings& settings) {
  bool applied = false, notify = false;
  {
    std::lock_guard guard(m_Lock);
    bool changed = false;
    applied = ApplySettings_(id, settings, changed);
    notify = changed && NoticeOwed_();
  }
  // Sent after the lock is released, so that work it sets off does not run under m_Lock.
  if (notify) DisplayReconfigurationNotify();
  return applied;
}

bool X11DisplayRegistry::ApplySettings_(uint32_t id, const VirtualDisplaySettings& settings, bool& changed) {
  auto it = m_Virtual.find(id);
  if (it == m_Virtual.end() || !Connect_()) return false;
  VirtualDisplay& display = it->second;
  // The first mode of the settings decides the size; the descriptor's maximum serves only when
  // there are no modes.
  uint32_t width = display.descriptor.maxPixelsWide, height = display.descriptor.maxPixelsHigh;
  if (!settings.modes.empty()) {
    width = settings.modes.front().width;
    height = settings.modes.front().height;
  }
  if (width == 0 || height == 0) return false;
  // From here on the server's screen may change (a monitor goes, the screen grows).
  changed = true;
  // The old monitor goes first, so that its area and name are free for the new one. If a later
  // step fails, the display stays without a monitor and unlisted until settings succeed.
  if (display.monitor != None) {
    MonitorDelete_(display.monitor);
    display.monitor = None;
  }
  DisplayRect bounds;
  if (!Place_(width, height, bounds)) {
    const int screen = DefaultScreen(m_Display);
    UtilDebugTrace(LD_ERROR, "DisplayServer: no room for a %ux%u virtual display on the %dx%d screen", width, height,
                   DisplayWidth(m_Display, screen), DisplayHeight(m_Display, screen));
    return false;
  }
  // The monitor shows under the display's own name; setting a monitor of a
  // name another live display holds would replace that display's monitor.
  Atom monitor = XInternAtom(m_Display, display.descriptor.name.c_str(), False);
  // With a live display already named Desk, a second one with id 7 becomes "Desk #7"; ids are
  // unique, which keeps the names apart.
  const bool taken = std::any_of(m_Virtual.begin(), m_Virtual.end(),
                                 [&](const auto& entry) { return entry.first != id && entry.second.monitor == monitor; });
  if (display.descriptor.name.empty() || taken)
    monitor = XInternAtom(m_Display, (display.descriptor.name + " #" + std::to_string(id)).c_str(), False);
  // Room for zero outputs: the monitor is a plain area of the screen, not tied to any hardware.
  XRRMonitorInfo* info = XRRAllocateMonitor(m_Display, 0);
  if (!info) return false;
  info->name = monitor;
  info->primary = False;
  info->automatic = False;
  info->x = int(bounds.x);
  info->y = int(bounds.y);
  info->width = int(width);
  info->height = int(height);
  info->mwidth = int(width * kMillimetresPerPixel);
  info->mheight = int(height * kMillimetresPerPixel);
  X11ErrorTrap trap(m_Display);
  XRRSetMonitor(m_Display, DefaultRootWindow(m_Display), info);
  XFree(info);
  if (const int error = trap.Sync()) {
    UtilDebugTrace(LD_ERROR, "DisplayServer: monitor for virtual display %u refused (X error %d)", id, error);
    return false;
  }
  // Stored only once the server has accepted the monitor; a set monitor atom is what marks the
  // display as live.
  display.settings = settings;
  display.bounds = bounds;
  display.monitor = monitor;
  if (!PointerReaches_(bounds))
    UtilDebugTrace(LD_ERROR,
                   "DisplayServer: virtual display %u at %d,%d lies outside the X server's outputs, which keep the "
                   "pointer inside them: frames reach it, pointer input does not",
                   id, int(bounds.x), int(bounds.y));
  return true;
}

// True when the area lies wholly within one active CRTC, or when no CRTC is active or the
// resources cannot be read. An area from 1920 to 3200 beside a CRTC ending at 1920 gives false, as
// does one spread over two CRTCs.
bool X11DisplayRegistry::PointerReaches_(const DisplayRect& bounds) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, DefaultRootWindow(m_Display));
  if (!resources) return true;
  bool active = false, inside = false;
  for (int i = 0; i < resources->ncrtc && !inside; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_Display, resources, resources->crtcs[i]);
    if (!crtc) continue;
    if (crtc->mode != None) {
      active = true;
      inside = bounds.x >= crtc->x && bounds.y >= crtc->y && bounds.x + bounds.width <= crtc->x + int(crtc->width) &&
               bounds.y + bounds.height <= crtc->y + int(crtc->height);
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return !active || inside;
}

void X11DisplayRegistry::MonitorDelete_(Atom monitor) {
  X11ErrorTrap trap(m_Display);
  XRRDeleteMonitor(m_Display, DefaultRootWindow(m_Display), monitor);
  // Waits until the server has handled the deletion. The error is dropped: a monitor that is
  // already gone is as good as deleted.
  trap.Sync();
}

void X11DisplayRegistry::Remove(uint32_t id) {
  bool notify = false;
  {
    std::lock_guard guard(m_Lock);
    auto it = m_Virtual.find(id);
    if (it == m_Virtual.end()) return;
    // Without a monitor the server has nothing to change, and after a lost connection it cannot be
    // asked; the record is erased in both cases, without a notice.
    if (it->second.monitor != None && Connect_()) {
      MonitorDelete_(it->second.monitor);
      notify = NoticeOwed_();
    }
    m_Virtual.erase(it);
  }
  if (notify) DisplayReconfigurationNotify();
}

}  // namespace platform
