/*
 * Checks PLATimerOneShot on one thread against a virtual clock, so that no test really waits.
 * SetUp installs the clock as the dispatcher, Advance runs whatever has come due, and TearDown
 * removes the clock again before it is destroyed.
 */
#include <gtest/gtest.h>

#include "FakeDispatcher.h"
#include "PLATimerOneShot.h"
#include "PlatformDispatch.h"

namespace {

class TimerOneShotTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::DispatcherSet(&m_Clock); }
  void TearDown() override { platform::DispatcherSet(nullptr); }

  platform::FakeDispatcher m_Clock;
  std::mutex m_Lock;
  // The timer takes the lock in its initializer, so m_Lock has to stay declared above it.
  PLATimerOneShot m_Timer{m_Lock};
  std::vector<int> m_Fired;
};

TEST_F(TimerOneShotTest, FiresOnceAfterItsTime) {
  m_Timer.TimerStart(800, [this] { m_Fired.push_back(1); });
  m_Clock.Advance(799);
  EXPECT_TRUE(m_Fired.empty());
  m_Clock.Advance(1);
  EXPECT_EQ(m_Fired, std::vector<int>{1});
  m_Clock.Advance(5000);
  EXPECT_EQ(m_Fired, std::vector<int>{1});
}

// The first expiry was due at 800 and the second at 900; advancing to 2100 passes both.
TEST_F(TimerOneShotTest, StartingAgainReplacesThePendingExpiry) {
  m_Timer.TimerStart(800, [this] { m_Fired.push_back(1); });
  m_Clock.Advance(100);
  m_Timer.TimerStart(800, [this] { m_Fired.push_back(2); });
  m_Clock.Advance(2000);
  EXPECT_EQ(m_Fired, std::vector<int>{2});
}

TEST_F(TimerOneShotTest, CancelPreventsTheCall) {
  m_Timer.TimerStart(800, [this] { m_Fired.push_back(1); });
  m_Clock.Advance(100);
  m_Timer.TimerCancel();
  m_Clock.Advance(2000);
  EXPECT_TRUE(m_Fired.empty());
  EXPECT_EQ(m_Clock.PendingTimers(), 0u);
}

// The restart happens inside the running expiry. The second call is due at 200, within the same
// Advance(300).
TEST_F(TimerOneShotTest, TheFunctionMayStartTheTimerAgain) {
  m_Timer.TimerStart(100, [this] {
    m_Fired.push_back(1);
    m_Timer.TimerStart(100, [this] { m_Fired.push_back(2); });
  });
  m_Clock.Advance(300);
  EXPECT_EQ(m_Fired, (std::vector<int>{1, 2}));
}

}  // namespace
