/*
 * Exercises virtual displays against a real X server and compares two views of the result: the
 * library's own list, from ActiveDisplays and ShareableContentGet, and the server's monitors, read
 * over a separate X connection. A display is made in two steps, create and then apply settings,
 * and it is listed as shareable only after the second. The tests share one server, so those that
 * add displays remove them again, and monitor counts and names are compared with a baseline taken
 * at the start. Change notices arrive on another thread and are therefore awaited.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "LogCapture.h"
#include "PLTrace.h"
#include "PlatformDesktopSize.h"
#include "PlatformDisplayServer.h"
#include "XvfbDesktop.h"

namespace {

using platform::DisplayServer;

// Registered during static initialisation, so the desktop is set up before the first test runs.
// GoogleTest owns and deletes the object.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop);

// Creates a display and applies its settings, giving 0 whichever step failed. It offers two modes,
// full and half size: 2732x2048 comes with 1366x1024.
uint32_t Add(uint32_t width, uint32_t height, uint32_t serial) {
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.name = "test display";
  descriptor.maxPixelsWide = width;
  descriptor.maxPixelsHigh = height;
  descriptor.serialNum = serial;
  const uint32_t id = DisplayServer().VirtualDisplayCreate(descriptor);
  platform::VirtualDisplaySettings settings;
  settings.modes = {{width, height, 60}, {width / 2, height / 2, 60}};
  return id && DisplayServer().VirtualDisplayApplySettings(id, settings) ? id : 0;
}

// The result points into the given vector, so keep that vector alive while using it. Passing a
// temporary is fine only for a null check.
const platform::DisplayInfo* Find(const std::vector<platform::DisplayInfo>& displays, uint32_t id) {
  for (const auto& display : displays)
    if (display.id == id) return &display;
  return nullptr;
}

// Opens its own connection, so the count is what any other client of the server would see.
int ServerMonitorCount() {
  Display* display = XOpenDisplay(nullptr);
  int count = 0;
  XRRFreeMonitors(XRRGetMonitors(display, DefaultRootWindow(display), True, &count));
  XCloseDisplay(display);
  return count;
}

TEST(X11DisplayServer, MainDisplayAloneAtTheOriginWithoutTheServersScreenMonitor) {
  const auto displays = platform::ActiveDisplays();
  // Stops here on a wrong count, before displays[0] is read from what could be an empty list.
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].main);
  EXPECT_EQ(displays[0].bounds.x, 0);
  EXPECT_EQ(displays[0].bounds.y, 0);
  EXPECT_EQ(displays[0].bounds.width, platform::kDesktopMainDisplayWidth);
  EXPECT_EQ(displays[0].bounds.height, platform::kDesktopMainDisplayHeight);
}

TEST(X11DisplayServer, EightLargestViewersFitSideBySideAndFreedRangesAreReused) {
  const int monitorsBefore = ServerMonitorCount();
  std::vector<uint32_t> ids;
  for (int i = 0; i < platform::kDesktopMonitorSlots; ++i) {
    // Odd slots are 2048 high and even ones 2732, all equally wide, so the expected x depends on
    // the slot number alone.
    ids.push_back(Add(2732, i % 2 ? 2048 : 2732, 256 + i));
    ASSERT_NE(ids.back(), 0u) << i;
  }
  EXPECT_EQ(ServerMonitorCount(), monitorsBefore + platform::kDesktopMonitorSlots);
  auto displays = platform::ActiveDisplays();
  // The eight virtual displays plus the main one.
  ASSERT_EQ(displays.size(), 9u);
  for (int i = 0; i < platform::kDesktopMonitorSlots; ++i) {
    const auto* display = Find(displays, ids[i]);
    ASSERT_TRUE(display);
    // Slot 2, for instance, starts 2 * 2732 = 5464 pixels right of the main display's edge.
    EXPECT_EQ(display->bounds.x, platform::kDesktopMainDisplayWidth + i * 2732);
    EXPECT_EQ(display->bounds.y, 0);
    EXPECT_EQ(display->serialNumber, 256u + i);
    EXPECT_EQ(display->modes.size(), 2u);
    EXPECT_FALSE(display->main);
  }

  LogCapture log;
  UtilDebugLevelSet(LD_ERROR);
  EXPECT_EQ(Add(800, 600, 300), 0u) << "the screen is full";
  EXPECT_TRUE(log.Contains("no room for a 800x600 virtual display"));

  // Opens a gap 2732 wide in the middle of a full row. The new display is 1000 wide and must land
  // at the left edge of that gap.
  DisplayServer().VirtualDisplayRemove(ids[2]);
  const uint32_t reused = Add(1000, 800, 301);
  ASSERT_NE(reused, 0u);
  displays = platform::ActiveDisplays();
  EXPECT_EQ(Find(displays, reused)->bounds.x, platform::kDesktopMainDisplayWidth + 2 * 2732);
  EXPECT_FALSE(Find(displays, ids[2]));

  // The old id is already removed, so its place takes the new one and the loop below clears every
  // display that is left.
  ids[2] = reused;
  for (uint32_t id : ids) DisplayServer().VirtualDisplayRemove(id);
  EXPECT_EQ(platform::ActiveDisplays().size(), 1u);
  EXPECT_EQ(ServerMonitorCount(), monitorsBefore);
}

// The names of the server's monitors, as a desktop's tools list them.
std::vector<std::string> ServerMonitorNames() {
  Display* display = XOpenDisplay(nullptr);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // Xlib allocates the name, so it is copied into the string before XFree.
    char* name = XGetAtomName(display, monitors[i].name);
    names.emplace_back(name ? name : "");
    XFree(name);
  }
  XRRFreeMonitors(monitors);
  XCloseDisplay(display);
  // Sorted, because the comparison must not depend on the order in which the server lists its
  // monitors.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(X11DisplayServer, MonitorsCarryTheDisplaysNameAndTwoOfOneNameStayApart) {
  const std::vector<std::string> before = ServerMonitorNames();
  const uint32_t first = Add(800, 600, 256);
  const uint32_t second = Add(800, 600, 257);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  std::vector<std::string> expected = before;
  expected.push_back("test display");
  // RandR replaces a monitor when another is set under the same name, so the second display needs
  // a name of its own, made by adding its id.
  expected.push_back("test display #" + std::to_string(second));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ServerMonitorNames(), expected);

  // Removing the first leaves the second's monitor in place.
  DisplayServer().VirtualDisplayRemove(first);
  // The second keeps its suffix even though the plain name is free again.
  expected = before;
  expected.push_back("test display #" + std::to_string(second));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ServerMonitorNames(), expected);
  DisplayServer().VirtualDisplayRemove(second);
  EXPECT_EQ(ServerMonitorNames(), before);
}

TEST(X11DisplayServer, DisplayTallerThanTheScreenIsRefused) {
  LogCapture log;
  // The width would fit beside the main display; the height alone rules it out.
  EXPECT_EQ(Add(1024, 8192, 256), 0u);
  EXPECT_TRUE(log.Contains("no room for a 1024x8192 virtual display"));
  EXPECT_EQ(platform::ActiveDisplays().size(), 1u);
}

TEST(X11DisplayServer, ShareableContentListsADisplayOnceItsMonitorExists) {
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.maxPixelsWide = 640;
  descriptor.maxPixelsHigh = 480;
  const uint32_t id = DisplayServer().VirtualDisplayCreate(descriptor);
  ASSERT_NE(id, 0u);
  const auto content = [] {
    // The promise is shared with the callback, so it stays valid for whichever of the two finishes
    // last.
    auto answer = std::make_shared<std::promise<std::vector<platform::DisplayInfo>>>();
    auto future = answer->get_future();
    DisplayServer().ShareableContentGet(
        [answer](const std::vector<platform::DisplayInfo>& displays, const platform::DisplayError& error) {
          EXPECT_FALSE(error);
          answer->set_value(displays);
        });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  };
  // Created but without settings, the display has no monitor yet and must not be offered for
  // capture.
  EXPECT_FALSE(Find(content(), id));
  ASSERT_TRUE(DisplayServer().VirtualDisplayApplySettings(id, {std::nullopt, {{640, 480, 30}}}));
  // Kept in a variable because the pointer from Find refers into it.
  const auto listed = content();
  const auto* display = Find(listed, id);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->pixelWidth, 640u);
  EXPECT_EQ(display->pixelHeight, 480u);
  DisplayServer().VirtualDisplayRemove(id);
  EXPECT_FALSE(Find(content(), id));
}

// Counts display reconfiguration notices and the threads they came on.
class NoticeCounter {
 public:
  NoticeCounter()
      : m_Token(platform::DisplayReconfigurationObserverAdd([this] {
          std::lock_guard guard(m_Lock);
          m_Threads.push_back(std::this_thread::get_id());
        })) {}
  ~NoticeCounter() { platform::DisplayReconfigurationObserverRemove(m_Token); }
  size_t Count() {
    std::lock_guard guard(m_Lock);
    return m_Threads.size();
  }
  // Waits for at least this many notices since construction, not for this many new ones.
  bool Await(size_t count) {
    return EventuallyTrue([&] { return Count() >= count; }, std::chrono::seconds(30));
  }
  // Notices that came on the given thread.
  size_t CountOn(std::thread::id thread) {
    std::lock_guard guard(m_Lock);
    return static_cast<size_t>(std::count(m_Threads.begin(), m_Threads.end(), thread));
  }

 private:
  std::mutex m_Lock;
  std::vector<std::thread::id> m_Threads;
  // Declared last on purpose of order: members are initialised in declaration order, so the lock
  // and the list exist before the observer is registered and can be called from another thread.
  platform::DisplayReconfigurationToken m_Token;
};

// Xvfb reports XRRSetMonitor and XRRDeleteMonitor with a configure event of
// the root window: the notice comes once, from the watcher, never a second
// time from the registry on the thread that made the change.
TEST(X11DisplayServer, AddingAndRemovingAVirtualDisplayFiresTheNoticeOnce) {
  platform::ActiveDisplays();  // the registry is connected and watching
  NoticeCounter notices;
  const uint32_t id = Add(800, 600, 260);
  ASSERT_NE(id, 0u);
  // A notice sent from within Add would already be recorded under this thread's id.
  EXPECT_EQ(notices.CountOn(std::this_thread::get_id()), 0u);
  ASSERT_TRUE(notices.Await(1));
  DisplayServer().VirtualDisplayRemove(id);
  EXPECT_EQ(notices.CountOn(std::this_thread::get_id()), 0u);
  // The count is cumulative: one notice for adding, one for removing.
  ASSERT_TRUE(notices.Await(2));
  EXPECT_EQ(notices.CountOn(std::this_thread::get_id()), 0u);
}

TEST(X11DisplayServer, AMonitorAnotherClientAddsFiresTheNotice) {
  platform::ActiveDisplays();
  NoticeCounter notices;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
  monitor->name = XInternAtom(display, "OTHER-CLIENT", False);
  monitor->x = platform::kDesktopMainDisplayWidth;
  monitor->width = 640;
  monitor->height = 480;
  // Millimetres that match about 96 dpi: 640 / 96 * 25.4 is roughly 170, and 480 / 96 * 25.4 is
  // 127.
  monitor->mwidth = 170;
  monitor->mheight = 127;
  XRRSetMonitor(display, DefaultRootWindow(display), monitor);
  // Xlib buffers requests. Without the sync this one could sit unsent while the test waits for its
  // notice.
  XSync(display, False);
  EXPECT_TRUE(notices.Await(1));
  // Adding may have brought more than one notice, so the removal is awaited as one more than the
  // count so far.
  const size_t added = notices.Count();
  XRRDeleteMonitor(display, DefaultRootWindow(display), monitor->name);
  XSync(display, False);
  EXPECT_TRUE(notices.Await(added + 1));
  XFree(monitor);
  XCloseDisplay(display);
}

}  // namespace
