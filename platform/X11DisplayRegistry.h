#pragma once
// The desktop's displays on the X server named by DISPLAY: one per connected
// output (active while a CRTC shows it), the main display at the origin, and
// one RandR monitor (no outputs) per virtual display, in the first free range
// to the right. It is the source of the display list (installed by the display
// server's accessor). Adding or removing a
// virtual display fires the display reconfiguration notice once: through the
// watcher when the X server reports the change, else by the registry itself.
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PlatformDisplayServer.h"
#include "X11DisplayWatcher.h"

namespace platform {

class X11DisplayRegistry {
 public:
  X11DisplayRegistry() = default;
  ~X11DisplayRegistry();
  X11DisplayRegistry(const X11DisplayRegistry&) = delete;
  X11DisplayRegistry& operator=(const X11DisplayRegistry&) = delete;

  uint32_t Create(const VirtualDisplayDescriptor& descriptor);
  // Places the display (size of its first mode) and creates its monitor.
  bool ApplySettings(uint32_t id, const VirtualDisplaySettings& settings);
  void Remove(uint32_t id);
  // The online displays: the active ones first (the main display, the server's
  // others, the virtual displays whose monitor exists), then outputs shown by
  // no CRTC.
  std::vector<DisplayInfo> Displays();
  std::optional<DisplayInfo> Find(uint32_t id);
  // The X display name for capture connections of their own.
  std::string ServerName();

  static constexpr uint32_t kMainDisplayId = 1;
  static constexpr uint32_t kFirstVirtualId = 0x1000;

 private:
  struct VirtualDisplay {
    VirtualDisplayDescriptor descriptor;
    VirtualDisplaySettings settings;
    Atom monitor = None;  // set while the monitor exists
    DisplayRect bounds;
  };

  bool Connect_();
  bool ApplySettings_(uint32_t id, const VirtualDisplaySettings& settings, bool& changed);
  // Takes the X events queued on the registry's connection; true when there
  // were any. The watcher selected the same events, so after a change that
  // was waited for, none means the server did not report it and the registry
  // owes the notice itself.
  bool EventsTake_();
  bool NoticeOwed_();
  // Connected outputs, each marked active and mirrored as it is shown.
  std::vector<DisplayInfo> OutputDisplays_();
  // Displays of the server that are not ours ("screen" of Xvfb excluded):
  // active ones first, the main display first of all.
  std::vector<DisplayInfo> ServerDisplays_();
  DisplayInfo Info_(uint32_t id, const VirtualDisplay& display) const;
  bool Place_(uint32_t width, uint32_t height, DisplayRect& bounds);
  bool ScreenFit_(int right, int bottom);
  // Whether the pointer can enter the area: servers with CRTCs keep it inside
  // the areas their CRTCs show, and a monitor has none.
  bool PointerReaches_(const DisplayRect& bounds);
  void MonitorDelete_(Atom monitor);

  std::mutex m_Lock;
  Display* m_Display = nullptr;  // kept open: monitors live as long as it
  X11DisplayWatcher m_Watcher;
  bool m_OpenFailureTraced = false;
  int m_ScreenLimit = 0;  // a size the server cannot go past whatever RandR says; 0: none
  std::map<uint32_t, VirtualDisplay> m_Virtual;
  uint32_t m_NextId = kFirstVirtualId;
};

}  // namespace platform
