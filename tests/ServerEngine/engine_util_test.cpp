/*
 * Exercises the engine's small helpers directly, without starting a server: trace filtering, text
 * comparison and conversion, clock arithmetic and stored settings. Trace levels and the
 * preferences store are shared by the whole process, so the trace test ends with the level at
 * zero, and the settings test points the store at a directory of its own before loading it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "LogCapture.h"
#include "PLUPList.h"
#include "SEUtil.h"

namespace fs = std::filesystem;

namespace {

TEST(EngineTrace, MasksOfSeAndSi) {
  LogCapture log;
  SEUtilDebugLevelSet(0, 0, nullptr);
  SEUtilDebugTrace(0xFFFFFFFF, L"se-off\n");
  SEUtilDebugLevelSet(1, 0, nullptr);
  // A trace appears when its mask shares a bit with the level: 2 against level 1 gives nothing,
  // while 6 against level 4 shares bit 4 and is written.
  SEUtilDebugTrace(2, L"se-command\n");
  SEUtilDebugTrace(1, L"se-failure\n");
  SEUtilDebugTrace(0xFFFFFFFF, L"se-always\n");
  SEUtilDebugLevelSet(4, 0, nullptr);
  SEUtilDebugTrace(6, L"se-compound\n");
  // With a sink set, the line goes to the sink instead of the captured log.
  SEUtilDebugLevelSet(0xFF, 0, [](const wchar_t*) {});
  SEUtilDebugTrace(1, L"se-sink\n");
  SEUtilDebugLevelSet(0, 0, nullptr);
  SIUtilDebugTrace(8, L"si-detail\n");
  SIUtilDebugTrace(0xFFFFFFFF, L"si-always\n");
  EXPECT_FALSE(log.Contains("se-off"));
  EXPECT_FALSE(log.Contains("se-command"));
  EXPECT_TRUE(log.Contains("se-failure"));
  EXPECT_TRUE(log.Contains("se-always"));
  EXPECT_TRUE(log.Contains("se-compound"));
  EXPECT_FALSE(log.Contains("se-sink"));
  EXPECT_FALSE(log.Contains("si-detail"));
  const auto si = log.Lines("si-always");
  ASSERT_EQ(si.size(), 1u);
  EXPECT_EQ(si[0].rfind("SI [", 0), 0u);
}

TEST(EngineUtil, StringEqualNoCase) {
  EXPECT_TRUE(SEUtilStringEqualNoCase(L"Device-Ab", 9, L"DEVICE-aB", 9));
  EXPECT_FALSE(SEUtilStringEqualNoCase(L"abc", 3, L"abcd", 4));
  EXPECT_FALSE(SEUtilStringEqualNoCase(L"abc", 3, L"abd", 3));
  EXPECT_TRUE(SEUtilStringEqualNoCase(L"", 0, L"", 0));
}

TEST(EngineUtil, WideToUtf8) {
  EXPECT_EQ(SEUtilWideToUtf8(nullptr), "");
  EXPECT_EQ(SEUtilWideToUtf8(L"iPad \u00c4 \U0001F600"), "iPad \xc3\x84 \xf0\x9f\x98\x80");
}

TEST(EngineUtil, SteadyClockDifferencesSurviveWrap) {
  // Unsigned subtraction wraps too: 0x100 minus 0xFFFFFF00 is 0x200, the 512 ms that really
  // passed.
  const uint32_t before = 0xFFFFFF00u;
  const uint32_t after = 0x00000100u;
  EXPECT_EQ(static_cast<uint32_t>(after - before), 0x200u);
  const uint32_t a = SEUtilSteadyClockMsGet();
  const uint32_t b = SEUtilSteadyClockMsGet();
  EXPECT_LT(static_cast<uint32_t>(b - a), 1000u);
}

TEST(EngineSettings, DelaysAndDebugLevels) {
  const fs::path dir = fs::temp_directory_path() / ("tessaview-se-" + std::to_string(getpid()));
  fs::remove_all(dir);
  // Must come before Load, or the test would read and write the user's own preferences.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  PLUPList& store = PLUPList::GetInstance();
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(PLSSettingsServerGlobal::ConnectionLossDelayGet(), 45000u);
  EXPECT_EQ(PLSSettingsServerGlobal::ConnectionCloseDelayGet(), 0u);
  PLSSettingsServerGlobal::ConnectionLossDelaySet(0);
  EXPECT_EQ(PLSSettingsServerGlobal::ConnectionLossDelayGet(), 0u);

  {
    // A second store object writes the levels after the first has loaded, so the 7 and 3 read
    // below show that outside changes are seen.
    PLUPList console;
    console.UIntSet(L"DebugLevelSRV", 7);
    console.UIntSet(L"DebugLevelPLS", 3);
  }
  uint32_t api = 0, srv = 0, cua = 0, cui = 0, cne = 0, cse = 0, img = 0, pls = 0;
  SISettingsDebugLevelsGet(api, srv, cua, cui, cne, cse, img, pls, nullptr);
  EXPECT_EQ(srv, 7u);
  EXPECT_EQ(pls, 3u);
  EXPECT_EQ(api, 0u);
  fs::remove_all(dir);
}

}  // namespace
