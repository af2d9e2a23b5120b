#pragma once
// The command-line tools (engine host, test viewer) as child processes of a
// test: found next to the test binary's build folder, started with their
// output on a pipe, read line by line within limits, ended by pid.
#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

// build/tools/<name>/<name> beside the build/tests folder of this binary.
std::string ToolPathGet(const std::string& name);

class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Starts the program with the arguments; withoutDisplay clears DISPLAY for it.
  bool Start(const std::vector<std::string>& command, bool withoutDisplay = false);
  // The next line of standard output; false at the limit or the end.
  bool LineRead(std::string& line, int timeoutMs);
  // Reads lines until one starts with prefix (that line goes to line).
  bool LineAwait(const std::string& prefix, std::string& line, int timeoutMs);
  void Signal(int signal);
  pid_t PidGet() const { return m_Pid; }
  // The exit status (or 128 + signal); -1 when it did not end within the
  // limit. Output lines not read yet are dropped.
  int ExitWait(int timeoutMs);

 private:
  pid_t m_Pid = -1;
  int m_Output = -1;
  std::string m_Buffer;
};

// Runs the program to its end; its standard output goes to output.
int ToolRun(const std::vector<std::string>& command, std::string& output, int timeoutMs);

// A loopback port free for both TCP and UDP right now, so that hosts of tests
// running side by side do not meet; 0 when none was found.
uint16_t LoopbackPortFreeGet();
