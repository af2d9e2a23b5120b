// The engine host: starts the engine through its entry functions as the
// console does, prints every console callback as one line, forwards display
// changes to the engine, and stops the engine on SIGINT or SIGTERM or when the
// X server goes away. Without DISPLAY it runs on a private Xvfb.
// Tests that run side by side give each host its own endpoint with
// "--listen ADDRESS:PORT".
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "EngineDisplayChanges.h"
#include "PlatformDesktopSession.h"
#include "PlatformDesktopSize.h"
#include "PlatformDispatch.h"
#include "PlatformExitDeadline.h"
#include "PlatformLog.h"
#include "SIServerEventsConnectors.h"
#include "X11ConnectionLoss.h"
#include "XvfbServer.h"
#include "tsviewServerApi.h"

namespace {

std::mutex g_OutputLock;

// How long the engine may take to stop once the X server has gone away.
constexpr uint32_t kStopAfterLossLimitMs = 10000;

// Destroyed after the platform's process-wide objects, which close their X
// connections at exit: the X server must outlive them.
std::unique_ptr<XvfbServer> g_Xvfb;

// One line of tab-separated fields; control characters from viewer-supplied
// texts cannot break the line apart.
void LinePrint(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    for (unsigned char c : field) line += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  std::lock_guard guard(g_OutputLock);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Text(const char* text) { return text ? text : ""; }

extern "C" void OnConnected(const char* id, const char* description) {
  LinePrint({"connected", Text(id), Text(description)});
}

extern "C" void OnDisconnected(const char* id, const char* description, int32_t reason) {
  LinePrint({"disconnected", Text(id), Text(description), std::to_string(reason)});
}

extern "C" void OnRotation() { LinePrint({"rotation"}); }

extern "C" void OnGuiBubble(int32_t code) { LinePrint({"bubble", std::to_string(code)}); }

// "a.b.c.d:port" to an address and port in host byte order.
bool EndpointParse(const std::string& text, uint32_t& address, uint16_t& port) {
  const size_t colon = text.rfind(':');
  in_addr parsed{};
  if (colon == std::string::npos || inet_pton(AF_INET, text.substr(0, colon).c_str(), &parsed) != 1) return false;
  char* end = nullptr;
  const unsigned long number = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (colon + 1 == text.size() || *end != '\0' || number == 0 || number > 65535) return false;
  address = ntohl(parsed.s_addr);
  port = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  uint32_t address = 0;
  uint16_t port = 0;
  const bool listen = argc == 3 && std::string(argv[1]) == "--listen" && EndpointParse(argv[2], address, port);
  if (argc != 1 && !listen) {
    std::fprintf(stderr, "usage: enginehost [--listen ADDRESS:PORT]\n");
    return 2;
  }
  if (listen) SIServerEventsConnectorsGet().ListenEndpointSet(address, port);

  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    // The engine's monitors are RandR monitors of this screen, which Xvfb
    // cannot enlarge later.
    g_Xvfb = std::make_unique<XvfbServer>(platform::kDesktopScreenWidth, platform::kDesktopScreenHeight);
    if (!g_Xvfb->Running()) {
      std::fprintf(stderr, "enginehost: no DISPLAY and Xvfb could not be started\n");
      return 1;
    }
    display = std::getenv("DISPLAY");
  }
  LinePrint({"display", display});
  const std::string sessionWarning = platform::DesktopSessionWarningGet();
  if (!sessionWarning.empty()) LinePrint({"warning", sessionWarning});

  // Only the waiter thread takes the stop signals; every thread started from
  // here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // A lost X server is said once and stops the host as a stop signal does,
  // unless the engine takes too long to stop.
  platform::X11ServerLostObserverSet([name = std::string(display)] {
    LinePrint({"display-lost", name});
    platform::ExitDeadlineArm(kStopAfterLossLimitMs, 1);
    kill(getpid(), SIGTERM);
  });

  tsviewServerEventCallbacksSet(nullptr, 0, OnConnected, OnDisconnected, OnRotation, OnGuiBubble, 0);
  // Display changes reach the engine as the console forwards them.
  EngineDisplayChanges displayChanges;
  const auto startTime = std::chrono::system_clock::now();
  if (tsviewServerStart() == 0) {
    // Why, as the engine traced it (the console shows no more than that).
    for (platform::LogEntry& entry : platform::LogStore::Instance().EntriesSince(startTime)) {
      if (entry.text.find("failed!") == std::string::npos) continue;
      while (!entry.text.empty() && entry.text.back() == '\n') entry.text.pop_back();
      std::fprintf(stderr, "%s\n", entry.text.c_str());
    }
    LinePrint({"start-failed"});
    tsviewServerStop();
    return 1;
  }
  LinePrint({"started"});

  std::thread waiter([&stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The console stops the engine on its main thread; so does the host.
    platform::Dispatcher().PostMain([] {
      tsviewServerStop();
      platform::MainQueueStop();
    });
  });
  platform::MainQueueRunUntilStopped();
  waiter.join();
  LinePrint({"stopped"});
  // Destructors would use connections of the lost server.
  if (platform::X11ServerLost()) _exit(1);
  return 0;
}
