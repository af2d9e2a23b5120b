#pragma once
// A private dbus-daemon for one test binary: its own configuration (no
// service activation, everything allowed), its address exported as the
// session or the system bus address of this process and its children.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServerProcess.h"

class DBusDaemon {
 public:
  enum class Bus { Session, System };

  explicit DBusDaemon(Bus bus);
  ~DBusDaemon();
  DBusDaemon(const DBusDaemon&) = delete;
  DBusDaemon& operator=(const DBusDaemon&) = delete;

  bool Running() const { return m_Process && m_Process->Started() && !m_Address.empty(); }
  const std::string& Address() const { return m_Address; }

 private:
  std::string m_Folder;
  std::unique_ptr<ServerProcess> m_Process;
  std::string m_Address;
};

// The bus for a whole test binary; register it before anything connects to
// D-Bus: ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(...)).
class DBusDaemonEnvironment : public ::testing::Environment {
 public:
  explicit DBusDaemonEnvironment(DBusDaemon::Bus bus) : m_Bus(bus) {}
  void SetUp() override;
  void TearDown() override;

 private:
  DBusDaemon::Bus m_Bus;
  std::unique_ptr<DBusDaemon> m_Daemon;
};
