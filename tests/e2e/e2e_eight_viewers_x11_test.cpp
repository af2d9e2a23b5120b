// Eight viewers get eight monitors at once; a ninth is refused and the
// console is told so.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EPictureCheck.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"

namespace {

// Registered during static initialisation, so the desktop is set up before any test runs; the test
// framework owns and deletes the object.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

constexpr size_t kMonitorLimit = 8;

// Widens character by character, which is enough for ASCII. Index 8 gives E2E-VIEWER-8, the name
// the refusal check looks for.
std::u16string DeviceId(size_t index) {
  const std::string text = "E2E-VIEWER-" + std::to_string(index);
  return std::u16string(text.begin(), text.end());
}

TEST(EndToEndEightViewers, EightGetMonitorsAndTheNinthIsRefused) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  // Holding the viewers here keeps all eight connections open while the ninth tries.
  std::vector<std::unique_ptr<E2EViewer>> viewers;
  for (size_t i = 0; i < kMonitorLimit; ++i) {
    viewers.push_back(std::make_unique<E2EViewer>(DeviceId(i), 3, 800, 600));
    E2EViewer& viewer = *viewers.back();
    ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  }
  ASSERT_TRUE(engine.CallbackWait("connected ", kMonitorLimit, std::chrono::seconds(60)));
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(kMonitorLimit);
  ASSERT_EQ(kMonitorLimit, monitors.size());
  // Duplicates collapse in a set, so a size of eight proves that no two monitors share a serial
  // number.
  std::set<uint32_t> serials;
  for (const platform::DisplayInfo& monitor : monitors) {
    serials.insert(monitor.serialNumber);
    EXPECT_EQ(800u, monitor.pixelWidth);
    EXPECT_EQ(600u, monitor.pixelHeight);
  }
  EXPECT_EQ(kMonitorLimit, serials.size());

  E2EViewer ninth(DeviceId(kMonitorLimit), 3, 800, 600);
  // Connecting itself succeeds even for the refused viewer; the refusal shows afterwards, as a
  // console callback and a closed connection without a single frame.
  ASSERT_TRUE(ninth.Connect(engine.PortGet()));
  EXPECT_TRUE(engine.CallbackWait("bubble 3"));
  EXPECT_TRUE(ninth.WaitClosed());
  EXPECT_TRUE(ninth.m_Frames.empty());
  // Checked once the ninth is closed, so a monitor made for it and left behind would show up as a
  // count of nine.
  EXPECT_EQ(kMonitorLimit, E2EVirtualDisplaysGet().size());
  EXPECT_FALSE(engine.CallbackCount("connected E2E-VIEWER-8"));

  // The eight still stream: a change across the desktop reaches every one.
  E2EDesktop desktop;
  ASSERT_TRUE(desktop.IsOpen());
  // Each square is placed in desktop coordinates, 8 pixels in from its monitor's corner, so the
  // viewer of that monitor finds it at (8, 8) in its own picture.
  for (const platform::DisplayInfo& monitor : monitors)
    desktop.RectFill(static_cast<int>(monitor.bounds.x) + 8, static_cast<int>(monitor.bounds.y) + 8, 64, 64, 0xC02020);
  const auto red = [](int, int) { return 0xC02020u; };
  // Viewers are served in turn, each receiving until its square has no mismatches left, so earlier
  // frames without the red do not fail the test.
  for (auto& viewer : viewers) {
    E2EViewer& v = *viewer;
    EXPECT_TRUE(
        v.ReceiveUntil([&] { return E2EPictureMismatchCount(v.m_Picture, 8, 8, 64, 64, red, 40, 64, 3) == 0; }));
  }
}

}  // namespace
