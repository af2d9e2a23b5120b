#pragma once
// The whole engine in the test process, started through its entry functions
// as the console starts it, listening on loopback only, with the console
// callbacks recorded. One per test; the main queue is pumped meanwhile, and
// it is the console's thread: the engine is started and stopped there and
// display changes are forwarded to it there.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include "EngineDisplayChanges.h"
#include "PreferencesSandbox.h"

// Longest wait of an end-to-end test for one step: generous, as the suite
// runs in parallel under sanitizers.
constexpr std::chrono::seconds kE2EWaitLimit{30};
// How many times its usual time a step may take under the thread sanitizer,
// whose run looks for races; the other runs hold the times themselves.
#ifdef __SANITIZE_THREAD__
constexpr int kE2ETimeScale = 3;
#else
constexpr int kE2ETimeScale = 1;
#endif

struct E2EEngineSettings {
  bool tls = false;
  std::wstring password{};     // eight hexadecimal digits, or empty
  uint16_t port = 0;           // 0: any free port
  uint32_t debugLevelSrv = 0;  // engine trace mask, for tests that wait on traces
  uint32_t debugLevelApi = 0;  // input layer trace mask
};

class E2EEngine {
 public:
  explicit E2EEngine(const E2EEngineSettings& settings = {});
  ~E2EEngine();
  E2EEngine(const E2EEngine&) = delete;
  E2EEngine& operator=(const E2EEngine&) = delete;

  // True once the engine started and its listener accepts connections.
  bool Started() const { return m_Started; }
  uint16_t PortGet() const { return m_Port; }

  // Console callbacks seen so far, as "connected <id>", "disconnected <id>
  // <reason>", "bubble <code>" and "rotation".
  std::vector<std::string> CallbacksGet() const;
  // Number of callbacks that begin with the text.
  size_t CallbackCount(const std::string& start) const;
  bool CallbackWait(const std::string& start, size_t count = 1, std::chrono::milliseconds limit = kE2EWaitLimit) const;

  // Display reconfiguration notices seen so far; each is forwarded to the
  // engine as the console forwards them.
  size_t DisplayNoticeCount() const;
  // Waits for a notice after the first since ones that came while that many
  // viewer monitors were listed, then until the engine has been handed it:
  // input sent afterwards is mapped with that display layout.
  bool DisplayNoticeAwait(size_t virtualDisplays, size_t since = 0) const;
  // Returns once the main queue has run everything posted to it before.
  void MainQueueBarrier() const;

 private:
  PreferencesSandbox m_Sandbox;
  EngineDisplayChanges m_DisplayChanges;
  // Per notice, the number of viewer monitors listed when it came; after the
  // forwarding observer, so it runs after it.
  struct Notices {
    mutable std::mutex lock;
    std::vector<size_t> virtualDisplays;
  };
  std::shared_ptr<Notices> m_Notices = std::make_shared<Notices>();
  platform::DisplayReconfigurationToken m_NoticeToken;
  std::thread m_Pump;
  bool m_Started = false;
  uint16_t m_Port = 0;
};
