#include "XvfbServer.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "ServerProcess.h"

XvfbServer::XvfbServer(int width, int height, int depth, const std::vector<std::string>& extraArguments) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen",   "0", screen,
                                     "-nolisten", "tcp",        "+extension",           "RANDR", "-noreset"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  m_Process = std::make_unique<ServerProcess>(arguments, fds[1]);
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  const std::string number = ReadyLineRead(fds[0], 20000);
  if (!m_Process->Started() || number.empty()) {
    m_Process.reset();
    return;
  }
  m_Display = ":" + number;
  setenv("DISPLAY", m_Display.c_str(), 1);
}

XvfbServer::~XvfbServer() = default;
