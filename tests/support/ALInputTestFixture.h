#pragma once
// Base fixture for the input-injection tests: a recorder instead of the X
// server, a dispatcher on a virtual clock, two displays side by side, every
// AL trace level on, and the process-wide input state back at its start.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "FakeDispatcher.h"
#include "LogCapture.h"
#include "PlatformDispatch.h"
#include "PlatformInputRecorder.h"

namespace platform {
inline void PrintTo(const InputPoint& point, std::ostream* out) { *out << "(" << point.x << ", " << point.y << ")"; }
}  // namespace platform

class ALInputTestFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<platform::InputRecorder::Posted> Posted() const { return m_Recorder.Events(); }
  std::vector<platform::InputEventType> PostedTypes() const;

  platform::InputRecorder m_Recorder;
  platform::FakeDispatcher m_Clock;
  LogCapture m_Log;

  // Main display 1920 x 1080 at the origin, a second one of 1280 x 800 right of it.
  static constexpr double kDesktopWidth = 3200;
  static constexpr double kDesktopHeight = 1080;

 private:
  static void InputStateReset();
};
