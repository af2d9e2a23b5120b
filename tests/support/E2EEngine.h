#pragma once
// The whole engine in the test process, started through its entry functions
// as the console starts it, listening on loopback only, with the console
// callbacks recorded. One per test; the main queue is pumped meanwhile.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "PreferencesSandbox.h"

// Longest wait of an end-to-end test for one step: generous, as the suite
// runs in parallel under sanitizers.
constexpr std::chrono::seconds kE2EWaitLimit{30};

struct E2EEngineSettings {
  bool tls = false;
  std::wstring password;       // eight hexadecimal digits, or empty
  uint16_t port = 0;           // 0: any free port
  uint32_t debugLevelSrv = 0;  // engine trace mask, for tests that wait on traces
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

 private:
  PreferencesSandbox m_Sandbox;
  std::thread m_Pump;
  bool m_Started = false;
  uint16_t m_Port = 0;
};
