#pragma once
// The one QApplication of a test binary, on the given Qt platform: "offscreen"
// for logic, "xcb" for window tests (register the Xvfb environment first so
// that DISPLAY names it). Register with
// ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("xcb")).
#include <gtest/gtest.h>

#include <memory>
#include <string>

class QApplication;

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  explicit QtApplicationEnvironment(std::string platform);
  ~QtApplicationEnvironment() override;
  void SetUp() override;
  void TearDown() override;

 private:
  std::string m_Platform;
  std::unique_ptr<QApplication> m_Application;
};
