// A viewer floods the server with relative mouse moves: the main loop does
// not fall behind (a key sent after the flood is typed right away) and the
// flood costs no memory that grows with it.
#include <gtest/gtest.h>

#include <string>

#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "ProcessResources.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

// Far more than the main loop could inject one by one within the wait limit.
constexpr int kMoves = 1000000;
// What the flood may leave allocated at its end: no trace of a command per move.
constexpr size_t kHeapGrowthMax = 16u << 20;

TEST(HostileInputFlood, AKeySentAfterAMouseFloodIsTypedAtOnce) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  E2EViewer viewer(u"HOSTILE-FLOOD", 3, 320, 240);
  viewer.m_Identification.osType = 1;  // a keyboard the server trusts without encryption
  ASSERT_TRUE(viewer.Connect(engine.PortGet()));
  ASSERT_TRUE(viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); }));
  ASSERT_EQ(1u, E2EVirtualDisplaysAwait(1).size());
  // The window and the pointer on the main display: the moves go back and
  // forth there and change nothing on the viewer's monitor.
  E2EDesktop desktop;
  ASSERT_TRUE(desktop.IsOpen());
  ASSERT_NE(0u, desktop.WindowOpen(0, 0, 400, 400));
  desktop.PointerWarp(200, 200);

  const size_t heapBefore = HeapInUseBytes();
  for (int i = 0; i < kMoves; ++i) ASSERT_TRUE(viewer.Send(E2EMouseMessage(i % 2 ? -1 : 1, 0, 0x0001))) << i;
  ASSERT_TRUE(viewer.Send(E2EUnicodeKeyMessage(u'q')));
  int keySymbol = 0, state = 0;
  ASSERT_TRUE(desktop.EventWait(E2EWindowEvent::Key, keySymbol, state,
                                static_cast<int>(std::chrono::milliseconds(kE2EWaitLimit).count())));
  EXPECT_EQ('q', keySymbol);
  const size_t heapAfter = HeapInUseBytes();
  EXPECT_LT(heapAfter, heapBefore + kHeapGrowthMax) << heapBefore << " -> " << heapAfter;
  int x = 0, y = 0;
  ASSERT_TRUE(desktop.PointerGet(x, y));
  EXPECT_EQ(200, x);
  EXPECT_EQ(200, y);
}

}  // namespace
