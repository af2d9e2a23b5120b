/*
 * Answers display and capture requests from a script and a list of virtual displays kept in
 * memory. Results that come with a completion go through Post_, which counts them until they have
 * run, and the destructor waits for that count to reach zero. Changes made through the server's
 * calls, and starts and stops of streams, go through Changed_, which wakes WaitFor. Locks are
 * released before completions, outputs and delegates are called, so these may call back in.
 */
#include "FakeDisplayServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PlatformDispatch.h"

namespace platform {
namespace {

constexpr uint32_t kMainWidth = 1920, kMainHeight = 1080;

}  // namespace

FakeCaptureStream::FakeCaptureStream(FakeDisplayServer& server, DisplayInfo display,
                                     CaptureStreamConfiguration configuration, std::weak_ptr<IStreamDelegate> delegate)
    : m_Server(server),
      m_Display(std::move(display)),
      m_Configuration(configuration),
      m_Delegate(std::move(delegate)) {}

bool FakeCaptureStream::AddStreamOutput(std::weak_ptr<IStreamOutput> output, StreamOutputType, DisplayError& error) {
  if (m_Server.script.addOutputError) {
    error = m_Server.script.addOutputError;
    return false;
  }
  std::lock_guard guard(m_Lock);
  m_Output = std::move(output);
  return true;
}

void FakeCaptureStream::StartCapture(StreamCompletion completion) {
  // The scripted error is read at the call, so changing the script before the completion runs does
  // not alter this result.
  const DisplayError error = m_Server.script.startError;
  {
    std::lock_guard guard(m_Lock);
    ++m_Starts;
    m_Running = !error;
  }
  m_Server.Changed_();
  m_Server.Post_([completion = std::move(completion), error] { completion(error); });
}

void FakeCaptureStream::StopCapture(StreamCompletion completion) {
  {
    std::lock_guard guard(m_Lock);
    // Counts as stopped at once, before the completion runs and even when stopError is scripted.
    ++m_Stops;
    m_Running = false;
  }
  m_Server.Changed_();
  m_Server.Post_([completion = std::move(completion), error = m_Server.script.stopError] { completion(error); });
}

bool FakeCaptureStream::Deliver(SampleBuffer* sample, StreamOutputType type) {
  std::shared_ptr<IStreamOutput> output;
  {
    std::lock_guard guard(m_Lock);
    // The shared pointer keeps the output alive for the whole call. m_Running is not consulted, so
    // a sample also goes out before a start or after a stop.
    output = m_Output.lock();
  }
  if (!output) return false;
  output->StreamDidOutputSampleBuffer(this, sample, type);
  return true;
}

void FakeCaptureStream::StopOnItsOwn(const DisplayError& error) {
  {
    std::lock_guard guard(m_Lock);
    m_Running = false;
  }
  // The delegate is told directly on the calling thread, not through the dispatcher. The stop
  // count stays unchanged, as only StopCapture raises it.
  if (auto delegate = m_Delegate.lock()) delegate->StreamDidStopWithError(this, error);
}

bool FakeCaptureStream::Running() const {
  std::lock_guard guard(m_Lock);
  return m_Running;
}

int FakeCaptureStream::StartCount() const {
  std::lock_guard guard(m_Lock);
  return m_Starts;
}

int FakeCaptureStream::StopCount() const {
  std::lock_guard guard(m_Lock);
  return m_Stops;
}

FakeDisplayServer::FakeDisplayServer() {
  DisplayInfo main;
  main.id = kMainDisplayId;
  main.bounds = {0, 0, double(kMainWidth), double(kMainHeight)};
  main.pixelWidth = kMainWidth;
  main.pixelHeight = kMainHeight;
  main.modes = {{kMainWidth, kMainHeight, 60, true}};
  main.main = true;
  script.serverDisplays = {main};
  // Installed only after the script has its main display, so the first question already finds one.
  DisplayServerSet(this);
  ActiveDisplaysProviderSet([this] { return OnlineDisplays(); });
}

FakeDisplayServer::~FakeDisplayServer() {
  // What it answers on the dispatcher's threads may call back into it (a
  // stop's completion asks for the displays): it goes only after them.
  {
    std::unique_lock lock(m_Lock);
    // Answers left in a dispatcher that nobody pumps hold this up for the full 30 s and then end
    // the test binary. Going on would let them use a destroyed server.
    if (!m_Changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_InFlight == 0; })) {
      std::fprintf(stderr, "FakeDisplayServer: %d answers still running at its end\n", m_InFlight);
      std::abort();
    }
  }
  ActiveDisplaysProviderSet({});
  DisplayServerSet(nullptr);
}

void FakeDisplayServer::Post_(DispatchTask task) {
  {
    std::lock_guard guard(m_Lock);
    // Counted before posting, so the destructor cannot miss a task that is queued but has not
    // begun.
    ++m_InFlight;
  }
  Dispatcher().PostGlobalHigh([this, task = std::move(task)] {
    task();
    {
      std::lock_guard guard(m_Lock);
      --m_InFlight;
    }
    m_Changed.notify_all();
  });
}

// Must be called without m_Lock held, because it takes that lock itself and the mutex is not
// recursive.
void FakeDisplayServer::Changed_() {
  {
    std::lock_guard guard(m_Lock);
    ++m_Generation;
  }
  m_Changed.notify_all();
}

uint32_t FakeDisplayServer::VirtualDisplayCreate(const VirtualDisplayDescriptor& descriptor) {
  if (script.createFails) return 0;
  Created created;
  created.descriptor = descriptor;
  {
    std::lock_guard guard(m_Lock);
    // Removed displays stay in the list, so an id is not used twice: the first display gets 100
    // and the second 101, even if the first is gone by then. The 0 returned above means failure.
    created.id = kFirstVirtualId + static_cast<uint32_t>(m_Displays.size());
    m_Displays.push_back(created);
  }
  Changed_();
  return created.id;
}

bool FakeDisplayServer::VirtualDisplayApplySettings(uint32_t displayId, const VirtualDisplaySettings& settings) {
  if (script.applyFails) return false;
  bool found = false;
  {
    std::lock_guard guard(m_Lock);
    for (auto& display : m_Displays) {
      // A removed display takes no more settings, and the caller gets false as for an unknown id.
      if (display.id == displayId && !display.removed) {
        display.settings = settings;
        found = true;
      }
    }
  }
  Changed_();
  return found;
}

void FakeDisplayServer::VirtualDisplayRemove(uint32_t displayId) {
  {
    std::lock_guard guard(m_Lock);
    for (auto& display : m_Displays)
      if (display.id == displayId) display.removed = true;
  }
  Changed_();
}

void FakeDisplayServer::ShareableContentGet(ShareableContentCompletion completion) {
  int query;
  {
    std::lock_guard guard(m_Lock);
    // Numbered at the request, not at the answer, so the script's count does not depend on when
    // the dispatcher runs the answers.
    query = ++m_Queries;
  }
  Changed_();
  Post_([this, query, completion = std::move(completion)] {
    // Runs before the list is taken, so a display the hook adds or removes shows in this very
    // answer.
    if (script.beforeContentAnswer) script.beforeContentAnswer();
    std::vector<DisplayInfo> displays = ActiveDisplays();
    // With hiddenForQueries at 2, queries 1 and 2 get only the first display and query 3 gets them
    // all. With 0 the first query already shows everything; with -1 none does.
    const bool shown = script.hiddenForQueries >= 0 && query > script.hiddenForQueries;
    if (!shown) displays.resize(1);
    completion(script.contentError ? std::vector<DisplayInfo>{} : displays, script.contentError);
  });
}

std::shared_ptr<ICaptureStream> FakeDisplayServer::CaptureStreamCreate(const DisplayInfo& display,
                                                                       const CaptureStreamConfiguration& configuration,
                                                                       std::weak_ptr<IStreamDelegate> delegate) {
  if (script.streamCreateFails) return nullptr;
  auto stream = std::make_shared<FakeCaptureStream>(*this, display, configuration, std::move(delegate));
  {
    std::lock_guard guard(m_Lock);
    // This shared pointer keeps the stream alive for the test to inspect after the caller has let
    // go of it. The stream holds a plain reference to the server, so it must not be started or
    // stopped once the server is gone.
    m_Streams.push_back(stream);
  }
  Changed_();
  return stream;
}

std::vector<FakeDisplayServer::Created> FakeDisplayServer::Displays() const {
  std::lock_guard guard(m_Lock);
  return m_Displays;
}

std::vector<DisplayInfo> FakeDisplayServer::OnlineDisplays() const {
  std::vector<DisplayInfo> displays = script.serverDisplays;
  const DisplayRect first = displays.empty() ? DisplayRect{} : displays.front().bounds;
  // Virtual displays line up to the right of the first one. Beside a 1920 wide main display at 0,
  // a 1280 wide one starts at 1920 and the next at 3200. Positions are worked out anew on each
  // call, so a removed display leaves no gap.
  double x = first.x + first.width;
  std::lock_guard guard(m_Lock);
  for (const auto& created : m_Displays) {
    // A created display comes online only once settings have been applied to it.
    if (created.removed || !created.settings) continue;
    DisplayInfo info;
    info.id = created.id;
    info.serialNumber = created.descriptor.serialNum;
    info.pixelWidth = created.descriptor.maxPixelsWide;
    info.pixelHeight = created.descriptor.maxPixelsHigh;
    info.bounds = {x, first.y, double(info.pixelWidth), double(info.pixelHeight)};
    info.modes = created.settings->modes;
    info.hiDPI = created.settings->hiDPI.value_or(false);
    x += info.pixelWidth;
    displays.push_back(info);
  }
  // Stable, so the main display stays in front as long as it is active, and the others keep their
  // order within each group.
  std::stable_partition(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.active; });
  return displays;
}

std::vector<DisplayInfo> FakeDisplayServer::ActiveDisplays() const { return ActiveOnly(OnlineDisplays()); }

int FakeDisplayServer::ContentQueries() const {
  std::lock_guard guard(m_Lock);
  return m_Queries;
}

std::vector<std::shared_ptr<FakeCaptureStream>> FakeDisplayServer::Streams() const {
  std::lock_guard guard(m_Lock);
  return m_Streams;
}

bool FakeDisplayServer::WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard guard(m_Lock);
      // Noted before the predicate is tested. A change that lands between the test and the wait
      // then makes the generation differ, and the wait returns at once instead of missing it.
      generation = m_Generation;
    }
    if (predicate()) return true;
    std::unique_lock lock(m_Lock);
    if (!m_Changed.wait_until(lock, deadline, [&] { return m_Generation != generation; })) {
      // The predicate may ask the server, which takes the lock.
      lock.unlock();
      // One last test at the limit decides the result.
      return predicate();
    }
  }
}

}  // namespace platform
