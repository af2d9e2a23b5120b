/*
 * Checks the trace functions by setting a mask, writing a line that carries a unique marker, and
 * searching what LogCapture saw for that marker. Each family (PL, LD, SLI) has its own mask and
 * its own line prefix. The masks belong to the process rather than to an object, so each test
 * first makes a Masks, which resets them on entry and again on exit.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "LogCapture.h"
#include "PLTrace.h"

namespace {

// Restores all three masks in the destructor too, so a test that an ASSERT ends early leaves no
// mask behind for the next one.
struct Masks {
  Masks() {
    PLADbgLevelSet(0);
    UtilDebugLevelSet(1);
    SLIUtilDebugLevelSet(0, nullptr);
  }
  ~Masks() {
    PLADbgLevelSet(0);
    UtilDebugLevelSet(1);
    SLIUtilDebugLevelSet(0, nullptr);
  }
};

TEST(Trace, PlMaskGatesLines) {
  Masks masks;
  LogCapture log;
  PLADebugTrace(0xFFFFFFFF, L"pl-zero-mask\n");
  EXPECT_FALSE(log.Contains("pl-zero-mask"));
  PLADbgLevelSet(4);
  PLADebugTrace(1, L"pl-error-only\n");
  // With mask 4, level 1 shares no bit with it (1 & 4 = 0) and is dropped, while level 4 passes.
  PLADebugTrace(4, L"pl-bit-four %d\n", 7);
  EXPECT_FALSE(log.Contains("pl-error-only"));
  const auto lines = log.Lines("pl-bit-four 7");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("PL [", 0), 0u);
  EXPECT_NE(lines[0].find("]:pl-bit-four 7\n"), std::string::npos);
}

struct LdCase {
  uint32_t mask;
  uint32_t level;
  bool written;
  const char* category;
  platform::LogType type;
};

TEST(Trace, LdCategoryAndTypeTable) {
  Masks masks;
  // Category and type are chosen separately: 4 | 2 takes the category display_monitor from bit 4
  // but the type Info from bit 2.
  const LdCase cases[] = {
      {1, 2, false, "", platform::LogType::Default},
      {1, 1, true, "error", platform::LogType::Error},
      {0xFF, 1 | 16, true, "error", platform::LogType::Error},
      {0xFF, 4 | 2, true, "display_monitor", platform::LogType::Info},
      {0xFF, 8, true, "encoder_jpeg", platform::LogType::Default},
      {0xFF, 16 | 32, true, "encoder_h264", platform::LogType::Debug},
      {0xFF, 32, true, "debug", platform::LogType::Debug},
      {0xFF, 2, true, "info", platform::LogType::Info},
      {0xFF00, 0x100, true, "general", platform::LogType::Default},
  };
  int n = 0;
  for (const auto& c : cases) {
    UtilDebugLevelSet(c.mask);
    LogCapture log;
    const std::string marker = "ld-case-" + std::to_string(n++);
    UtilDebugTrace(c.level, "%s", marker.c_str());
    const auto entries = log.Entries();
    bool found = false;
    for (const auto& e : entries) {
      if (e.text.find(marker) == std::string::npos) continue;
      found = true;
      EXPECT_EQ(e.category, c.category) << marker;
      EXPECT_EQ(e.type, c.type) << marker;
      EXPECT_EQ(e.text.rfind("LD [", 0), 0u) << e.text;
    }
    // Without this check a line that was never written would pass, as the loop would have compared
    // nothing.
    EXPECT_EQ(found, c.written) << marker;
  }
}

TEST(Trace, LongLineIsCutTo4095Characters) {
  Masks masks;
  PLADbgLevelSet(1);
  LogCapture log;
  const std::wstring longText(10000, L'x');
  PLADebugTrace(1, L"cut-marker%ls", longText.c_str());
  const auto lines = log.Lines("cut-marker");
  ASSERT_EQ(lines.size(), 1u);
  // The prefix counts towards the limit, since the size is that of the whole line.
  EXPECT_EQ(lines[0].size(), PL_TRACE_LINE_CHARS - 1);
}

TEST(Trace, UnconvertibleTextIsDropped) {
  Masks masks;
  LogCapture log;
  // The C locale cannot convert é, and the whole line goes, its plain ASCII marker included.
  setlocale(LC_ALL, "C");
  OutputDebugStringW(L"locale-marker \u00e9\n");
  EXPECT_FALSE(log.Contains("locale-marker"));
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  OutputDebugStringW(L"locale-marker \u00e9\n");
  EXPECT_TRUE(log.Contains("locale-marker \xc3\xa9"));
  setlocale(LC_ALL, "C");
  OutputDebugStringW(nullptr);
  EXPECT_EQ(log.Entries().back().category, "DEFAULT");
}

TEST(Trace, SliSinkSuppressesLines) {
  Masks masks;
  LogCapture log;
  // Both calls pass the mask, so the sink alone decides whether the line reaches the log.
  SLIUtilDebugLevelSet(1, [](const wchar_t*) {});
  SLIUtilDebugTrace(1, L"sli-with-sink\n");
  SLIUtilDebugLevelSet(1, nullptr);
  SLIUtilDebugTrace(1, L"sli-no-sink\n");
  EXPECT_FALSE(log.Contains("sli-with-sink"));
  const auto lines = log.Lines("sli-no-sink");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("SLI [", 0), 0u);
}

}  // namespace
