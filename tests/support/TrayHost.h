#pragma once
// A system-tray host (trayer) on the X server named by DISPLAY, for the whole
// test binary: register it as an environment after the one that starts the X
// server. SetUp returns once the tray selection has an owner.
#include <gtest/gtest.h>

#include <memory>

class ServerProcess;

class TrayHost : public ::testing::Environment {
 public:
  TrayHost();
  ~TrayHost() override;

  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<ServerProcess> m_Process;
};
