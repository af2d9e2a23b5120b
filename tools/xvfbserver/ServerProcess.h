#pragma once
// A helper server (Xvfb, dbus-daemon, a tray host) as a child of its owner:
// it never outlives the owner, runs in its own session with its output on
// /dev/null, and is ended by pid.
#include <string>
#include <sys/types.h>
#include <vector>

class ServerProcess {
 public:
  // Starts arguments[0] (looked up in PATH). readyFd, when not -1, stays open
  // in the child for it to report readiness on; the owner keeps its own copy.
  ServerProcess(const std::vector<std::string>& arguments, int readyFd = -1);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Started() const { return m_Pid > 0; }

 private:
  pid_t m_Pid = -1;
};

// The first line the child writes on a pipe (without its line feed); empty
// when the pipe closed or nothing came within the limit. Closes fd.
std::string ReadyLineRead(int fd, int timeoutMs);
