// The test viewer: a command-line viewer for people and end-to-end tests.
#include <csignal>
#include <cstdio>

#include "TestViewerOptions.h"
#include "TestViewerSession.h"

namespace {

std::atomic<bool> g_Stop{false};

void StopRequest(int) { g_Stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  TestViewerOptions options;
  std::string error;
  if (!TestViewerOptionsParse(argc, argv, options, error)) {
    std::fprintf(stderr, "testviewer: %s\n%s", error.c_str(), TestViewerUsageGet());
    return 2;
  }
  if (options.help) {
    std::fputs(TestViewerUsageGet(), stdout);
    return 0;
  }
  // A server that resets the connection must end the run with a report.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = StopRequest;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  TestViewerSession session(options, g_Stop);
  const bool ok = session.Run();
  std::printf("%s\n", session.ReportGet().c_str());
  std::fflush(stdout);
  return ok ? 0 : 1;
}
