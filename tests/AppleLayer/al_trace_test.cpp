/*
 * Checks which trace lines reach the log for a given mask and sink, and that a line starts with
 * the family's prefix. The level outlives a test, so both tests set it back to 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ALUtilDebugTrace.h"
#include "LogCapture.h"

namespace {

std::vector<std::wstring> g_SinkLines;
void Sink(const wchar_t* line) { g_SinkLines.emplace_back(line); }

struct MaskCase {
  uint32_t mask;
  PLTraceSink sink;
  bool failureWritten;
  bool gestureWritten;
};

// A sink does not redirect the lines: with one set, neither the log nor the sink receives them,
// even under a full mask.
TEST(ALTraceTest, MaskSelectsLevelsAndASinkSilencesTheFamily) {
  const MaskCase cases[] = {
      {0, nullptr, false, false},
      {AL_TRACE_FAILURE, nullptr, true, false},
      {0xFFFFFFFF, nullptr, true, true},
      {0xFFFFFFFF, Sink, false, false},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.mask);
    // A new capture for each case, or a line from an earlier case could satisfy a later check.
    LogCapture log;
    ALUtilDebugLevelSet(c.mask, c.sink);
    ALUtilDebugTrace(AL_TRACE_FAILURE, L"AlTraceTest::Failure failed! %d\n", 7);
    ALUtilDebugTrace(AL_TRACE_GESTURE, L"AlTraceTest::Gesture %S\n", L"state");
    EXPECT_EQ(log.Contains("AlTraceTest::Failure failed! 7"), c.failureWritten);
    EXPECT_EQ(log.Contains("AlTraceTest::Gesture state"), c.gestureWritten);
  }
  EXPECT_TRUE(g_SinkLines.empty());
  ALUtilDebugLevelSet(0, nullptr);
}

TEST(ALTraceTest, LinesCarryTheFamilyPrefix) {
  LogCapture log;
  ALUtilDebugLevelSet(AL_TRACE_FAILURE, nullptr);
  ALUtilDebugTrace(AL_TRACE_FAILURE, L"AlTraceTest::Prefix\n");
  ALUtilDebugLevelSet(0, nullptr);
  const auto lines = log.Lines("AlTraceTest::Prefix");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("AL [", 0), 0u);
}

}  // namespace
