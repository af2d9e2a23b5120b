#include "ServerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, int readyFd) {
  // Built before fork: the child of a threaded process must not allocate.
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copy) argv.push_back(argument.data());
  argv.push_back(nullptr);
  m_Pid = fork();
  if (m_Pid != 0) return;
  // Never outlive the owner, and never hold its output pipes open. Its own
  // session and a clear signal mask: a terminal's interrupt goes to the owner,
  // which ends the server itself after it has stopped using it.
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
  if (readyFd >= 0) fcntl(readyFd, F_SETFD, 0);
  execvp(argv[0], argv.data());
  _exit(127);
}

ServerProcess::~ServerProcess() {
  if (m_Pid <= 0) return;
  kill(m_Pid, SIGTERM);
  int status;
  while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string ReadyLineRead(int fd, int timeoutMs) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, timeoutMs) > 0) {
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  close(fd);
  return line;
}
