/*
 * Checks how ScanCodeGet turns a viewer's key report into a keyboard scan code and a flags byte. A
 * table of cases runs through one parameterized test. The plain tests after it cover a second
 * table keyed by both code systems, the trace for an unknown connection type, and calls without a
 * flags byte. The flags byte goes in and comes back through the same pointer, so a call needs a
 * variable set up for it beforehand.
 */
#include "SEInputKeyboardMapping.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SEUtil.h"

namespace {

constexpr int32_t kNetwork = 0, kHtml5 = 1, kUsbA = 2, kUsbB = 3;
constexpr int32_t kWindows = 1, kWindowsUwp = 2, kAndroid = 3, kIos = 4;

// The Android and iOS rows are looked up by code, while the Windows rows take their result from
// value: code 77 with value 0x48 still gives 0xE048. flagsIn is loaded before the call and
// flagsOut is what must be left there afterwards.
struct Case {
  const char* what;
  uint32_t code;
  uint32_t value;
  int32_t connectionType;
  int32_t osType;
  uint8_t flagsIn;
  uint32_t scanCode;
  uint8_t flagsOut;
};

// gtest builds a new fixture for each row, so m_Mapping carries nothing over from one case to the
// next.
class KeyboardMappingTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SEUtilDebugLevelSet(1, 0, nullptr); }
  void TearDown() override { SEUtilDebugLevelSet(0, 0, nullptr); }
  SEInputKeyboardMapping m_Mapping;
};

TEST_P(KeyboardMappingTest, MapsReport) {
  const Case& c = GetParam();
  // A local copy is needed because GetParam returns a const row and ScanCodeGet writes through the
  // pointer.
  uint8_t flags = c.flagsIn;
  EXPECT_EQ(c.scanCode, m_Mapping.ScanCodeGet(c.code, c.value, c.connectionType, c.osType, &flags)) << c.what;
  EXPECT_EQ(c.flagsOut, flags) << c.what;
}

// Bit 0 of the flags marks an extended key. Android code 19 with 0x80 going in gives 0xE048 and
// 0x81, so the bit is added and the others stay. For Windows the bit is an input: value 0x48 gives
// 0xE048 with it and 0x48 without. A report that can't be mapped gives 0 and leaves the flags as
// they were.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyboardMappingTest,
    ::testing::Values(
        // Android key codes
        Case{"android A", 29, 0, kNetwork, kAndroid, 0, 0x1E, 0},
        Case{"android up is extended", 19, 0, kNetwork, kAndroid, 0, 0xE048, 1},
        Case{"android keeps other flag bits", 19, 0, kUsbA, kAndroid, 0x80, 0xE048, 0x81},
        Case{"android 0: last row wins", 0, 0, kNetwork, kAndroid, 0, 0x70, 0},
        Case{"android 7", 7, 0, kUsbB, kAndroid, 0, 0x0B, 0},
        Case{"android right alt", 58, 0, kNetwork, kAndroid, 0, 0xE038, 1},
        Case{"android numpad enter", 160, 0, kNetwork, kAndroid, 0, 0xE01C, 1},
        Case{"android 217 (last row)", 217, 0, kNetwork, kAndroid, 0, 0x73, 0},
        Case{"android unknown", 1000, 0, kNetwork, kAndroid, 1, 0, 1},
        Case{"android 18 not in table", 18, 0, kNetwork, kAndroid, 0, 0, 0},
        // USB HID usages (iOS)
        Case{"ios A", 0x04, 0, kNetwork, kIos, 0, 0x1E, 0},
        Case{"ios 0x67: row 104 wins over row 60", 0x67, 0, kNetwork, kIos, 0, 0x59, 0},
        Case{"ios 0x55: last of two equal rows", 0x55, 0, kNetwork, kIos, 0, 0x37, 0},
        Case{"ios usage 0 is never mapped", 0, 0, kNetwork, kIos, 0, 0, 0},
        Case{"ios left gui", 0xE3, 0, kUsbA, kIos, 0, 0xE05B, 1},
        Case{"ios 0x93", 0x93, 0, kNetwork, kIos, 0, 0x70, 0},
        Case{"ios 0x94", 0x94, 0, kNetwork, kIos, 0, 0x35, 0},
        Case{"ios keypad slash", 0x54, 0, kNetwork, kIos, 0, 0xE035, 1},
        Case{"ios unknown usage", 0x99, 0, kNetwork, kIos, 0, 0, 0},
        Case{"ios android-only code 213", 213, 0, kNetwork, kIos, 0, 0, 0},
        // Windows viewers send the scan code themselves
        Case{"windows plain", 0, 0x48, kNetwork, kWindows, 0, 0x48, 0},
        Case{"windows extended", 0, 0x48, kNetwork, kWindows, 1, 0xE048, 1},
        Case{"windows uwp extended", 77, 0x48, kUsbB, kWindowsUwp, 1, 0xE048, 1},
        Case{"windows value 0", 0, 0, kNetwork, kWindows, 0, 0, 0},
        Case{"windows value 0 extended", 0, 0, kNetwork, kWindows, 1, 0xE000, 1},
        // OS types without a mapping
        Case{"os 0", 29, 0x1E, kNetwork, 0, 0, 0, 0},
        Case{"os 5", 29, 0x1E, kNetwork, 5, 0, 0, 0},
        Case{"os -1", 29, 0x1E, kNetwork, -1, 0, 0, 0},
        // Connection types without a mapping
        Case{"browser viewer", 29, 0x1E, kHtml5, kAndroid, 0, 0, 0},
        Case{"browser windows viewer", 0, 0x48, kHtml5, kWindows, 1, 0, 1},
        Case{"connection type 7", 29, 0, 7, kAndroid, 0, 0, 0},
        Case{"connection type -1", 29, 0, -1, kAndroid, 0, 0, 0}));

TEST(KeyboardMapping, EveryRowMapsThroughItsAndroidCode) {
  // Android codes that occur once in the table map to their own row.
  const struct {
    uint32_t android, usage, scan;
  } rows[] = {{8, 0x1E, 0x02},   {21, 0x50, 0xE04B}, {57, 0, 0x38},       {59, 0xE1, 0x2A},
              {111, 0x29, 0x01}, {113, 0xE0, 0x1D},  {114, 0xE4, 0xE01D}, {120, 0x46, 0xE037},
              {142, 0x45, 0x58}, {154, 0x54, 0xE035}, {213, 0, 0x7B},      {216, 0, 0x7D}};
  SEInputKeyboardMapping mapping;
  for (const auto& r : rows) {
    uint8_t flags = 0;
    EXPECT_EQ(r.scan, mapping.ScanCodeGet(r.android, 0, kNetwork, kAndroid, &flags)) << r.android;
    // The expected flag follows from the scan code: 0xE04B is at least 0xE000 and gives 1, 0x02
    // gives 0.
    EXPECT_EQ(r.scan >= 0xE000 ? 1 : 0, flags) << r.android;
    // Usage 0 marks a row without an iOS check. ScanCodeGet returns 0 for that usage, which would
    // not match the row's scan code.
    if (r.usage == 0) continue;
    flags = 0;
    EXPECT_EQ(r.scan, mapping.ScanCodeGet(r.usage, 0, kNetwork, kIos, &flags)) << r.usage;
  }
}

TEST(KeyboardMapping, UnknownConnectionTypeIsTraced) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  SEInputKeyboardMapping mapping;
  uint8_t flags = 0;
  LogCapture capture;
  EXPECT_EQ(0u, mapping.ScanCodeGet(29, 0, 7, kAndroid, &flags));
  EXPECT_EQ(1u, capture.Lines("SEInputKeyboardMapping::ScanCodeGet failed! Connection Type 7 unknown!").size());
  // A browser connection also yields 0 but must add no trace. The shorter search text below would
  // match such a line too, so a count of 1 means just the first call was traced.
  EXPECT_EQ(0u, mapping.ScanCodeGet(29, 0, kHtml5, kAndroid, &flags));
  EXPECT_EQ(1u, capture.Lines("SEInputKeyboardMapping::ScanCodeGet").size());
  SEUtilDebugLevelSet(0, 0, nullptr);
}

TEST(KeyboardMapping, NullFlagsAreTolerated) {
  SEInputKeyboardMapping mapping;
  // Without a flags byte the Android result still carries its 0xE0 prefix. A Windows report has no
  // extended bit to read then, so 0x48 comes back unchanged.
  EXPECT_EQ(0xE048u, mapping.ScanCodeGet(19, 0, kNetwork, kAndroid, nullptr));
  EXPECT_EQ(0x48u, mapping.ScanCodeGet(0, 0x48, kNetwork, kWindows, nullptr));
}

}  // namespace
