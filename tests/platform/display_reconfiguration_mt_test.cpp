// The display reconfiguration notice: observers are called in the order they
// were added, a removed one is never called again (also when it is removed by
// another observer, or by itself, during a notice), and notices may come from
// several threads while observers come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDisplayList.h"

namespace {

using platform::DisplayReconfigurationNotify;
using platform::DisplayReconfigurationObserverAdd;
using platform::DisplayReconfigurationObserverRemove;
using platform::DisplayReconfigurationToken;

TEST(DisplayReconfigurationNotice, ObserversRunInTheOrderTheyWereAdded) {
  std::vector<std::string> calls;
  std::vector<DisplayReconfigurationToken> tokens;
  for (const char* name : {"console", "host", "test"})
    tokens.push_back(DisplayReconfigurationObserverAdd([&calls, name] { calls.push_back(name); }));
  for (DisplayReconfigurationToken token : tokens) EXPECT_NE(0u, token);

  DisplayReconfigurationNotify();
  DisplayReconfigurationNotify();
  EXPECT_EQ((std::vector<std::string>{"console", "host", "test", "console", "host", "test"}), calls);
  for (DisplayReconfigurationToken token : tokens) DisplayReconfigurationObserverRemove(token);
}

TEST(DisplayReconfigurationNotice, ARemovedObserverIsNotCalledAgain) {
  int first = 0, second = 0;
  const DisplayReconfigurationToken a = DisplayReconfigurationObserverAdd([&] { ++first; });
  const DisplayReconfigurationToken b = DisplayReconfigurationObserverAdd([&] { ++second; });
  DisplayReconfigurationNotify();
  DisplayReconfigurationObserverRemove(a);
  DisplayReconfigurationNotify();
  EXPECT_EQ(1, first);
  EXPECT_EQ(2, second);
  DisplayReconfigurationObserverRemove(b);
  DisplayReconfigurationObserverRemove(b);  // twice is harmless
  DisplayReconfigurationNotify();
  EXPECT_EQ(2, second);
}

TEST(DisplayReconfigurationNotice, ObserversMayRemoveThemselvesAndOthersDuringANotice) {
  std::vector<std::string> calls;
  DisplayReconfigurationToken self = 0, later = 0, last = 0;
  self = DisplayReconfigurationObserverAdd([&] {
    calls.push_back("once");
    DisplayReconfigurationObserverRemove(self);
    // Not yet called in this round: it must not be called at all.
    DisplayReconfigurationObserverRemove(later);
  });
  later = DisplayReconfigurationObserverAdd([&] { calls.push_back("later"); });
  last = DisplayReconfigurationObserverAdd([&] { calls.push_back("last"); });

  DisplayReconfigurationNotify();
  DisplayReconfigurationNotify();
  EXPECT_EQ((std::vector<std::string>{"once", "last", "last"}), calls);
  DisplayReconfigurationObserverRemove(last);
}

TEST(DisplayReconfigurationNotice, NoticesFromSeveralThreadsWhileObserversComeAndGo) {
  std::atomic<int> steady{0};
  const DisplayReconfigurationToken token = DisplayReconfigurationObserverAdd([&] { steady.fetch_add(1); });
  constexpr int kNotices = 500;
  std::vector<std::thread> notifiers;
  for (int t = 0; t < 2; ++t)
    notifiers.emplace_back([] {
      for (int i = 0; i < kNotices; ++i) DisplayReconfigurationNotify();
    });
  // Observers come and go meanwhile; once removed, their state is freed and
  // must never be touched again (the sanitizers see it if it is).
  for (int i = 0; i < 200; ++i) {
    auto calls = std::make_unique<int>(0);
    const DisplayReconfigurationToken passing =
        DisplayReconfigurationObserverAdd([counter = calls.get()] { ++*counter; });
    DisplayReconfigurationObserverRemove(passing);
    calls.reset();
  }
  for (std::thread& notifier : notifiers) notifier.join();
  DisplayReconfigurationObserverRemove(token);
  EXPECT_EQ(2 * kNotices, steady.load());
}

}  // namespace
