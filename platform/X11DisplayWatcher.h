#pragma once
// Fires the display reconfiguration notice when the X server reports a change
// of the screen layout: RandR screen, CRTC and output changes, and the root
// window's configure event, which is how the server reports a monitor added
// or removed with XRRSetMonitor or XRRDeleteMonitor. It reads them on a thread
// and an XCB connection of its own, and reports a lost connection as the loss
// of the X server.
#include <string>
#include <thread>

struct xcb_connection_t;

namespace platform {

class X11DisplayWatcher {
 public:
  X11DisplayWatcher() = default;
  ~X11DisplayWatcher();
  X11DisplayWatcher(const X11DisplayWatcher&) = delete;
  X11DisplayWatcher& operator=(const X11DisplayWatcher&) = delete;

  // Connects to the server and selects the events before it returns, so
  // every change made afterwards is seen. False when that fails.
  bool Start(const std::string& serverName);
  void Stop();
  bool Running() const { return m_Thread.joinable(); }

 private:
  void Run_();

  xcb_connection_t* m_Connection = nullptr;
  int m_Wake = -1;  // eventfd: stop request
  std::thread m_Thread;
};

}  // namespace platform
