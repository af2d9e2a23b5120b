#include "XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(int width, int height, int depth, const std::vector<std::string>& extraArguments) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // The command line is built before fork: the child of a threaded process
  // must not allocate.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen",   "0", screen,
                                     "-nolisten", "tcp",        "+extension",           "RANDR", "-noreset"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  m_Pid = fork();
  if (m_Pid == 0) {
    close(fds[0]);
    // Never outlive the owner, and never hold its output pipes open. Its own
    // session and a clear signal mask: a terminal's interrupt goes to the
    // owner, which ends the server itself after it has stopped using it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (m_Pid < 0) {
    close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 20000) > 0) {
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  m_Display = ":" + number;
  setenv("DISPLAY", m_Display.c_str(), 1);
}

XvfbServer::~XvfbServer() {
  if (m_Pid > 0) {
    kill(m_Pid, SIGTERM);
    int status;
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}
