/*
 * Starts a dbus-daemon on a socket in a fresh temporary folder and publishes its address in the
 * environment. The constructor goes from folder to configuration to pipe to process and returns
 * early if a step fails; the address then stays empty and Running() gives false, which the test
 * environment turns into a failed assertion.
 */
#include "DBusDaemon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ServerProcess.h"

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
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(config) << ConfigText(bus, m_Folder);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  m_Process = std::make_unique<ServerProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                               "--print-address=" + std::to_string(fds[1])},
      fds[1]);
  // With this copy of the write end closed, the read below can see end of file if the daemon exits
  // early.
  close(fds[1]);
  // The daemon prints its address once it accepts connections.
  m_Address = ReadyLineRead(fds[0], 20000);
  if (!m_Address.empty())
    setenv(bus == Bus::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS", m_Address.c_str(), 1);
}

DBusDaemon::~DBusDaemon() {
  // The daemon goes first, as its socket and configuration lie in the folder removed next.
  m_Process.reset();
  std::error_code ignored;
  if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder, ignored);
}

void DBusDaemonEnvironment::SetUp() {
  m_Daemon = std::make_unique<DBusDaemon>(m_Bus);
  ASSERT_TRUE(m_Daemon->Running()) << "dbus-daemon did not start";
}

void DBusDaemonEnvironment::TearDown() { m_Daemon.reset(); }
