/*
 * Starts a dbus-daemon on a configuration in a fresh folder, learns its address through a pipe and
 * publishes that in the environment. The daemon picks its socket name inside the folder itself, so
 * the printed line is the only source of the address, and a filled address means the bus is up.
 */
#include "PrivateSessionBus.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ServerProcess.h"

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() { TearDown(); }

void PrivateSessionBus::SetUp() {
  char directory[] = "/tmp/tessaview-bus-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  m_Directory = directory;
  const std::string config = m_Directory + "/session.conf";
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << m_Directory << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  m_Daemon = std::make_unique<ServerProcess>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config,
                               "--print-address=" + std::to_string(fds[1])},
      fds[1]);
  // With this copy closed, the daemon holds the write end, so the pipe ends if it exits without
  // printing.
  close(fds[1]);
  m_Address = ReadyLineRead(fds[0], 20000);
  ASSERT_FALSE(m_Address.empty()) << "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", m_Address.c_str(), 1);
}

void PrivateSessionBus::TearDown() {
  // The daemon stops before its folder is removed. The destructor calls this again, which then
  // finds nothing left to do.
  m_Daemon.reset();
  m_Address.clear();
  if (!m_Directory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_Directory, ignored);
    m_Directory.clear();
  }
}
