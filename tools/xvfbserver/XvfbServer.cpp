/*
 * Starts an X server as a child process and learns its display number through a pipe. The public
 * constructor builds the command and delegates to the protected one, which waits for the number
 * and then sets DISPLAY for the whole process. On failure DISPLAY stays as it was.
 */
#include "XvfbServer.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "ServerProcess.h"

namespace {

std::vector<std::string> XvfbCommand(int width, int height, int depth, const std::vector<std::string>& extra) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> command{"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "+extension", "RANDR", "-noreset"};
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int depth, const std::vector<std::string>& extraArguments)
    : XvfbServer(XvfbCommand(width, height, depth, extraArguments)) {}

XvfbServer::XvfbServer(const std::vector<std::string>& command) {
  int fds[2];
  if (command.empty() || pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = command;
  arguments.insert(arguments.begin() + 1, {"-displayfd", std::to_string(fds[1])});
  m_Process = std::make_unique<ServerProcess>(arguments, fds[1]);
  // The child must hold the only write end: otherwise a server that dies early would not end the
  // read, which would wait the full 20 seconds.
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  const std::string number = ReadyLineRead(fds[0], 20000);
  if (!m_Process->Started() || number.empty()) {
    m_Process.reset();
    return;
  }
  m_Display = ":" + number;
  setenv("DISPLAY", m_Display.c_str(), 1);
}

XvfbServer::~XvfbServer() = default;
