#include "X11DisplayWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "PLTrace.h"
#include "PlatformDisplayList.h"
#include "X11ConnectionLoss.h"

namespace platform {
namespace {

// A request's error, checked at once.
bool RequestOk(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie), &std::free);
  return !error;
}

bool EventsSelect(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return false;
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (!RequestOk(connection, xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK,
                                                                   &structure)))
    return false;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
  // Without RandR only the root's configure events report changes.
  if (!randr || !randr->present) return true;
  std::unique_ptr<xcb_randr_query_version_reply_t, decltype(&std::free)> version(
      xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr), &std::free);
  if (!version) return true;
  return RequestOk(connection, xcb_randr_select_input_checked(connection, screen->root,
                                                              XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                                                  XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                                                  XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE));
}

}  // namespace

X11DisplayWatcher::~X11DisplayWatcher() { Stop(); }

bool X11DisplayWatcher::Start(const std::string& serverName) {
  if (Running()) return true;
  m_Connection = xcb_connect(serverName.c_str(), nullptr);
  m_Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (xcb_connection_has_error(m_Connection) || m_Wake < 0 || !EventsSelect(m_Connection)) {
    UtilDebugTrace(LD_ERROR, "DisplayServer: display changes of \"%s\" cannot be watched", serverName.c_str());
    Stop();
    return false;
  }
  m_Thread = std::thread([this] { Run_(); });
  return true;
}

void X11DisplayWatcher::Stop() {
  if (m_Thread.joinable()) {
    const uint64_t one = 1;
    // Fails only when the counter would overflow, that is when it is set already.
    [[maybe_unused]] const ssize_t written = write(m_Wake, &one, sizeof one);
    m_Thread.join();
  }
  if (m_Wake >= 0) close(m_Wake);
  m_Wake = -1;
  if (m_Connection) xcb_disconnect(m_Connection);
  m_Connection = nullptr;
}

void X11DisplayWatcher::Run_() {
  pollfd descriptors[2] = {{xcb_get_file_descriptor(m_Connection), POLLIN, 0}, {m_Wake, POLLIN, 0}};
  for (;;) {
    // One notice for everything that arrived together.
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_Connection)) {
      changed = changed || event->response_type != 0;  // 0: an error, not an event
      std::free(event);
    }
    if (changed) DisplayReconfigurationNotify();
    // The server went away: nothing more comes. The thread stays until it
    // is stopped, so that it is never left ended but not joined.
    const bool lost = xcb_connection_has_error(m_Connection);
    if (lost) X11ServerLostReport();
    const nfds_t watched = lost ? 1 : 2;
    if (poll(watched == 2 ? descriptors : &descriptors[1], watched, -1) < 0) continue;
    if (descriptors[1].revents != 0) return;
  }
}

}  // namespace platform
