#include "DBusDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string ConfigText(DBusDaemon::Bus bus, const std::string& folder) {
  return std::string(
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n  <type>") +
         (bus == DBusDaemon::Bus::Session ? "session" : "system") + "</type>\n  <listen>unix:dir=" + folder +
         "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

}  // namespace

DBusDaemon::DBusDaemon(Bus bus) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaview-dbus-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  m_Folder = pattern;
  const std::string config = m_Folder + "/bus.conf";
  std::ofstream(config) << ConfigText(bus, m_Folder);
  int fds[2];
  if (pipe(fds) != 0) return;
  m_Pid = fork();
  if (m_Pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string configArgument = "--config-file=" + config;
    const std::string printArgument = "--print-address=" + std::to_string(fds[1]);
    execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--nopidfile", printArgument.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The daemon prints its address once it accepts connections.
  pollfd p{fds[0], POLLIN, 0};
  while (m_Pid > 0 && poll(&p, 1, 20000) > 0) {
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    m_Address += c;
  }
  close(fds[0]);
  if (!m_Address.empty())
    setenv(bus == Bus::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS", m_Address.c_str(), 1);
}

DBusDaemon::~DBusDaemon() {
  if (m_Pid > 0) {
    kill(m_Pid, SIGTERM);
    while (waitpid(m_Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder, ignored);
}

void DBusDaemonEnvironment::SetUp() {
  m_Daemon = std::make_unique<DBusDaemon>(m_Bus);
  ASSERT_TRUE(m_Daemon->Running()) << "dbus-daemon did not start";
}

void DBusDaemonEnvironment::TearDown() { m_Daemon.reset(); }
