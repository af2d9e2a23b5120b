#pragma once
// A private D-Bus session bus for one test binary: dbus-daemon with a
// temporary configuration that activates no services, so a name is served
// only by what the test registers. DBUS_SESSION_BUS_ADDRESS points to it while
// it lives. As an environment, register it before anything uses the bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>

class ServerProcess;

class PrivateSessionBus : public ::testing::Environment {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus() override;

  void SetUp() override;
  void TearDown() override;

  bool Running() const { return !m_Address.empty(); }
  const std::string& Address() const { return m_Address; }

 private:
  std::string m_Directory;
  std::unique_ptr<ServerProcess> m_Daemon;
  std::string m_Address;
};
