/*
 * Runs the engine under a main queue that a pump thread serves, so that a test on another thread
 * can start it, wait on it and stop it. Calls that must run there go through OnMainQueue, which
 * posts a task and blocks on its result. The callbacks given to the engine are plain functions
 * writing to file-level state, while display notices go to a list owned by the instance. The wait
 * methods poll these two records under their locks.
 */
#include "E2EEngine.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>

#include "E2EDesktop.h"
#include "Eventually.h"
#include "ISIConnectors.h"
#include "L4Connector.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLUPList.h"
#include "PlatformDispatch.h"
#include "SIServerEventsConnectors.h"
#include "tsviewServerApi.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

std::mutex g_CallbacksLock;
std::vector<std::string> g_Callbacks;

void Record(std::string line) {
  std::lock_guard guard(g_CallbacksLock);
  g_Callbacks.push_back(std::move(line));
}

void OnConnected(const char* id, const char*) { Record(std::string("connected ") + id); }
void OnDisconnected(const char* id, const char*, int32_t reason) {
  Record(std::string("disconnected ") + id + " " + std::to_string(reason));
}
void OnRotation() { Record("rotation"); }
void OnBubble(int32_t code) { Record("bubble " + std::to_string(code)); }

// Runs the task on the main queue, the console's thread, and waits for it.
int32_t OnMainQueue(int32_t (*task)()) {
  // Shared with the task, since get() can return here while set_value() is still finishing on the
  // pump thread. There is no time limit: a call from the main queue itself would wait for ever.
  auto done = std::make_shared<std::promise<int32_t>>();
  std::future<int32_t> result = done->get_future();
  platform::Dispatcher().PostMain([done, task] { done->set_value(task()); });
  return result.get();
}

}  // namespace

E2EEngine::E2EEngine(const E2EEngineSettings& settings)
    : m_NoticeToken(platform::DisplayReconfigurationObserverAdd([notices = m_Notices] {
        const size_t listed = E2EVirtualDisplaysGet().size();
        std::lock_guard guard(notices->lock);
        notices->virtualDisplays.push_back(listed);
      })),
      m_Pump([] { platform::MainQueueRunUntilStopped(); }) {
  // The pump builds the process's dispatcher; once this returns, all of its
  // worker threads exist, so that tests counting threads see the idle set.
  platform::Dispatcher();
  {
    std::lock_guard guard(g_CallbacksLock);
    g_Callbacks.clear();
  }
  PLUPList& store = PLUPList::GetInstance();
  store.UIntSet(L"EncryptionSslEnable", settings.tls ? 1 : 0);
  if (!settings.password.empty()) store.StringSet(L"EncryptionPassword", settings.password);
  store.UIntSet(L"DebugLevelCSE", 16);  // traces when the listener listens
  store.UIntSet(L"DebugLevelSRV", settings.debugLevelSrv);
  store.UIntSet(L"DebugLevelAPI", settings.debugLevelApi);
  store.Save();

  SIConnectorsSet(nullptr);  // the engine's own network connectors
  SIServerEventsConnectorsGet().ListenEndpointSet(kLoopback, settings.port);
  tsviewServerEventCallbacksSet(nullptr, 0, OnConnected, OnDisconnected, OnRotation, OnBubble, 0);
  // Capturing before the start catches the listen trace even when it comes before
  // tsviewServerStart returns. A failed step leaves m_Started false; the destructor still runs and
  // stops the server.
  LogCapture log;
  if (OnMainQueue(tsviewServerStart) != 1) return;
  if (!EventuallyTrue([&] { return log.Contains(">> L5Connector::Listen"); }, kE2EWaitLimit)) return;
  // With settings.port 0 the number is not known beforehand, so it is read back once the listener
  // is up.
  m_Port = static_cast<L4Connector*>(tsviewCommL4NetTcpEnumeratorGet())->PortGet();
  m_Started = m_Port != 0;
}

E2EEngine::~E2EEngine() {
  // The stop needs the pump, so it comes before MainQueueStop. After the join no main queue task
  // can be running while the observer and the callbacks are taken away.
  OnMainQueue([] {
    tsviewServerStop();
    return int32_t{0};
  });
  platform::MainQueueStop();
  m_Pump.join();
  platform::DisplayReconfigurationObserverRemove(m_NoticeToken);
  tsviewServerEventCallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  SIConnectorsSet(nullptr);
  SIServerEventsConnectorsGet().ListenEndpointSet(0, 28252);
  tsviewCommL5DebugLevelSet(0, nullptr);
}

std::vector<std::string> E2EEngine::CallbacksGet() const {
  std::lock_guard guard(g_CallbacksLock);
  return g_Callbacks;
}

size_t E2EEngine::CallbackCount(const std::string& start) const {
  const std::vector<std::string> lines = CallbacksGet();
  // A prefix match: "disconnected 1" also counts "disconnected 12 0", so a full id needs the space
  // after it.
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

bool E2EEngine::CallbackWait(const std::string& start, size_t count, std::chrono::milliseconds limit) const {
  return EventuallyTrue([&] { return CallbackCount(start) >= count; }, limit);
}

size_t E2EEngine::DisplayNoticeCount() const {
  std::lock_guard guard(m_Notices->lock);
  return m_Notices->virtualDisplays.size();
}

bool E2EEngine::DisplayNoticeAwait(size_t virtualDisplays, size_t since) const {
  const bool seen = EventuallyTrue(
      [&] {
        std::lock_guard guard(m_Notices->lock);
        const std::vector<size_t>& listed = m_Notices->virtualDisplays;
        // With the counts 0, 1, 2 noted and since 1, a wait for 1 succeeds and a wait for 0 does
        // not. The size test keeps begin() + since inside the vector.
        return since < listed.size() && std::find(listed.begin() + static_cast<std::ptrdiff_t>(since), listed.end(),
                                                  virtualDisplays) != listed.end();
      },
      kE2EWaitLimit);
  // The forwarding observer posted the engine's call before this one ran.
  if (seen) MainQueueBarrier();
  return seen;
}

void E2EEngine::MainQueueBarrier() const {
  OnMainQueue([] { return int32_t{0}; });
}
