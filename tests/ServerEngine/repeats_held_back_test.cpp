// Windows of a second per source and kind in which repeats are counted
// instead of reported, on a clock the test moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "SERepeatsHeldBack.h"

namespace {

uint32_t g_NowMs = 0;
uint32_t ClockGet() { return g_NowMs; }

int g_ViewerA;
int g_ViewerB;

std::vector<std::string> Texts(const std::vector<SERepeatsHeldBack::HeldBack>& held) {
  std::vector<std::string> texts;
  for (const SERepeatsHeldBack::HeldBack& entry : held)
    texts.push_back(std::string(entry.identification.begin(), entry.identification.end()) + " " +
                    std::to_string(entry.kind) + " " + std::to_string(entry.count));
  return texts;
}

class RepeatsHeldBack : public ::testing::Test {
 protected:
  // Close to the wrap of the 32-bit clock, which the windows must survive.
  RepeatsHeldBack() { g_NowMs = std::numeric_limits<uint32_t>::max() - 500; }
  SERepeatsHeldBack m_Repeats{ClockGet};
};

TEST_F(RepeatsHeldBack, RepeatsWithinTheWindowAreHeldAndHandedBackWhenItEnds) {
  EXPECT_FALSE(m_Repeats.Held(&g_ViewerA, 255));
  uint32_t next = 0;
  EXPECT_FALSE(m_Repeats.EndNextGet(next));
  m_Repeats.WindowOpen(&g_ViewerA, 255, L"dev-a");
  m_Repeats.WindowOpen(&g_ViewerB, 255, L"dev-b");
  EXPECT_FALSE(m_Repeats.Held(&g_ViewerA, 5));  // another kind
  g_NowMs += 999;
  EXPECT_TRUE(m_Repeats.Held(&g_ViewerA, 255));
  EXPECT_TRUE(m_Repeats.Held(&g_ViewerA, 255));
  ASSERT_TRUE(m_Repeats.EndNextGet(next));
  EXPECT_EQ(1u, next);
  EXPECT_TRUE(m_Repeats.Ended().empty());
  g_NowMs += 1;
  EXPECT_FALSE(m_Repeats.Held(&g_ViewerA, 255));  // ended: report again
  ASSERT_TRUE(m_Repeats.EndNextGet(next));
  EXPECT_EQ(0u, next);
  // B held nothing back: its window closes without a report.
  EXPECT_EQ(Texts(m_Repeats.Ended()), std::vector<std::string>({"dev-a 255 2"}));
  EXPECT_FALSE(m_Repeats.EndNextGet(next));
}

TEST_F(RepeatsHeldBack, AWindowReopenedBeforeItWasClosedKeepsItsCount) {
  m_Repeats.WindowOpen(&g_ViewerA, 5, L"dev-a");
  EXPECT_TRUE(m_Repeats.Held(&g_ViewerA, 5));
  g_NowMs += 1500;
  EXPECT_FALSE(m_Repeats.Held(&g_ViewerA, 5));
  m_Repeats.WindowOpen(&g_ViewerA, 5, L"dev-a");
  EXPECT_TRUE(m_Repeats.Ended().empty());
  g_NowMs += 1000;
  EXPECT_EQ(Texts(m_Repeats.Ended()), std::vector<std::string>({"dev-a 5 1"}));
}

TEST_F(RepeatsHeldBack, CountedRepeatsOpenAWindowAndSaturate) {
  m_Repeats.Count(&g_ViewerA, 0, L"dev-a", 3);
  m_Repeats.Count(&g_ViewerA, 0, L"dev-a", std::numeric_limits<uint32_t>::max());
  m_Repeats.Count(&g_ViewerB, 0, L"dev-b", 1);
  EXPECT_TRUE(m_Repeats.Held(&g_ViewerB, 0));
  EXPECT_EQ(Texts(m_Repeats.Forget(&g_ViewerA)), std::vector<std::string>({"dev-a 0 4294967295"}));
  EXPECT_EQ(Texts(m_Repeats.CloseAll()), std::vector<std::string>({"dev-b 0 2"}));
  EXPECT_TRUE(m_Repeats.Ended().empty());
}

}  // namespace
