/*
 * Checks which trace calls get written. Each table row sets a mask and a sink, emits one numbered
 * marker and counts the captured lines that hold it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "ItsviewCommConnectorL4.h"
#include "L4UtilDebug.h"
#include "LogCapture.h"

namespace {

void SinkIgnore(const wchar_t*) {}

TEST(L4Trace, MaskLevelsPrefixAndSink) {
  struct Case {
    uint32_t mask;
    PLTraceSink sink;
    uint32_t level;
    bool written;
  };
  const Case cases[] = {
      {0, nullptr, 1, false},           {0, nullptr, 0xFFFFFFFF, false}, {2, nullptr, 1, false},
      {2, nullptr, 2, true},            {32, nullptr, 0xFFFFFFFF, true}, {0xFFFFFFFF, SinkIgnore, 1, false},
      {0xFFFFFFFF, nullptr, 16, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The table expects a line when mask and level share a bit and no sink is set: 2 with 1 gives
    // nothing, 2 with 2 gives one line.
    tsviewCommL4DebugLevelSet(c.mask, c.sink);
    LogCapture log;
    const std::string marker = "trace case " + std::to_string(index++);
    L4UtilDebugTrace(c.level, L"%s\n", marker.c_str());
    const std::vector<std::string> lines = log.Lines(marker);
    ASSERT_EQ(c.written ? 1u : 0u, lines.size()) << marker;
    if (c.written) {
      char prefix[32];
      snprintf(prefix, sizeof prefix, "L4 [%04d:", static_cast<int>(getpid()));
      // Searching backwards from position 0 can match only there, so this is a starts-with test.
      EXPECT_EQ(0u, lines[0].rfind(prefix, 0)) << lines[0];
    }
  }
  tsviewCommL4DebugLevelSet(0, nullptr);
}

}  // namespace
