/*
 * Runs a program as a child with its standard output on a pipe and turns that output into lines
 * under time limits. Start forks and keeps the pid and the pipe's read end; the reading methods
 * share one buffer that holds text received but not yet handed out. ExitWait drains the output
 * before it collects the exit status. A child not collected by then is killed and reaped by the
 * destructor.
 */
#include "ToolProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative limit as no limit at all.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string ToolPathGet(const std::string& name) {
  // The link leads to the running binary. Two steps up from /b/tests/t give /b, so the name "host"
  // becomes /b/tools/host/host.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tools" / name / name).string();
}

ToolProcess::~ToolProcess() {
  // The pid is -1 after a failed fork or once ExitWait has reaped the child. Without this check,
  // kill(-1) would signal every process it may reach.
  if (m_Pid > 0) {
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
  }
  if (m_Output >= 0) close(m_Output);
}

bool ToolProcess::Start(const std::vector<std::string>& command, bool withoutDisplay) {
  int fds[2];
  // With O_CLOEXEC neither pipe end survives an exec, so other programs the test starts cannot
  // hold the pipe open. The copy dup2 makes for the child's standard output does not carry the
  // flag.
  if (command.empty() || pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  m_Pid = fork();
  if (m_Pid == 0) {
    // Never outlive the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], STDOUT_FILENO);
    if (withoutDisplay) unsetenv("DISPLAY");
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output inherited
    // from the test; ExitWait then reports 127.
    _exit(127);
  }
  // While the parent held this write end, reading would never reach the end of the output.
  close(fds[1]);
  m_Output = fds[0];
  return m_Pid > 0;
}

bool ToolProcess::LineRead(std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looks in the buffer first, since one read can bring several lines. These are handed out even
    // when the limit is 0.
    const size_t end = m_Buffer.find('\n');
    if (end != std::string::npos) {
      line = m_Buffer.substr(0, end);
      m_Buffer.erase(0, end + 1);
      return true;
    }
    pollfd entry{m_Output, POLLIN, 0};
    const int ready = poll(&entry, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(m_Output, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    m_Buffer.append(chunk, static_cast<size_t>(got));
  }
}

bool ToolProcess::LineAwait(const std::string& prefix, std::string& line, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // One deadline covers all lines, so a chatty program cannot stretch the limit.
  while (LineRead(line, MsLeft(deadline)))
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void ToolProcess::Signal(int signal) {
  if (m_Pid > 0) kill(m_Pid, signal);
}

int ToolProcess::ExitWait(int timeoutMs) {
  if (m_Pid <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A process that ends closes its output first; lines still unread go.
  std::string line;
  // Draining also keeps the child from blocking on a full pipe, which would stop it from ever
  // ending.
  while (LineRead(line, MsLeft(deadline))) {
  }
  for (;;) {
    int status = 0;
    // WNOHANG keeps the wait within the limit. The pid is forgotten once reaped, as the system may
    // give it to another process. An end by SIGKILL (9) yields 137.
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
      m_Pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (MsLeft(deadline) == 0) return -1;
    poll(nullptr, 0, 5);  // its output is closed; the exit follows at once
  }
}

int ToolRun(const std::vector<std::string>& command, std::string& output, int timeoutMs) {
  ToolProcess process;
  if (!process.Start(command)) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  output.clear();
  std::string line;
  while (process.LineRead(line, MsLeft(deadline))) output += line + "\n";
  // Gets only the time the reading left over. If that is not enough the result is -1, and the
  // destructor ends the program on return.
  return process.ExitWait(MsLeft(deadline));
}

uint16_t LoopbackPortFreeGet() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    // Binding to port 0 lets the kernel choose. getsockname writes the chosen port into address,
    // so the UDP bind tries the same number; if that is taken, port stays 0 and the next attempt
    // starts over.
    if (bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      port = ntohs(address.sin_port);
    close(tcp);
    close(udp);
    if (port != 0) return port;
  }
  return 0;
}
