/*
 * Races the main event loop with other threads: several posters, an exit request, a suspend during
 * work or shutdown, and callbacks being replaced. Gates hold the loop at a known step, so the
 * competing call meets it there and not by luck of timing. Where a test reads the log for order or
 * counts, it first joins the threads or waits for the loop, since an earlier read could miss
 * entries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EngineFakes.h"
#include "LogCapture.h"
#include "MainLoopHarness.h"
#include "SECommunicationEvents.h"
#include "SEInputDataTouch.h"
#include "SEServer.h"
#include "SIServerEvents.h"

namespace {

using Lines = std::vector<std::string>;

class MainLoopThreads : public MainLoopHarness {
 protected:
  // The parts ignore the driver-kit objects: sentinel addresses do.
  bool ServerStart(SEServer& server) {
    return server.Start(reinterpret_cast<IkorvidApi*>(&m_Sentinel[0]), reinterpret_cast<IkorvidApi2*>(&m_Sentinel[1]),
                        &m_Events, 0, 0, L"Adapter", false);
  }
  int m_Sentinel[2] = {};
  SECommunicationEvents m_Adapter{&m_Handler};
};

TEST_F(MainLoopThreads, EachPostersOrderIsKept) {
  LoopStart();
  constexpr int kThreads = 4;
  // Wheel reports are neither merged nor, within a viewer's bound, dropped.
  constexpr int kEach = 200;
  constexpr int32_t kWheel = 0x0800;
  std::vector<FakeCommon*> commons;
  // One display for each poster, so that its 200 reports count against a pending bound of its own.
  for (int t = 0; t < kThreads; ++t) commons.push_back(&DisplayListed(L"dev-" + std::to_wstring(t))->m_Common);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      // The position carries the poster and its running number: the sixth report of poster 2 logs
      // as "MouseInputSend(2,5,...".
      for (int i = 0; i < kEach; ++i) m_Adapter.InputMouse(commons[t], t, i, 0, kWheel, 0);
    });
  for (std::thread& poster : posters) poster.join();
  Sync();
  std::vector<int> next(kThreads, 0);
  const Lines sends = m_Log.Matching("MouseInputSend");
  ASSERT_EQ(sends.size(), static_cast<size_t>(kThreads * kEach));
  for (const std::string& line : sends) {
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "MouseInputSend(%d,%d", &t, &i), 2);
    // Posters may interleave freely; just the numbers of one poster must rise by one, from 0 to
    // 199.
    EXPECT_EQ(i, next[t]++);
  }
}

TEST_F(MainLoopThreads, ExitRacingWithPostersLosesNothingAndLeaksNothing) {
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  std::atomic<int> accepted{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 300; ++i) {
        auto* touch = new SEInputDataTouch();
        touch->Initialize(1, 0, 10, 10);
        touch->Insert(1, 1, 1);
        if (m_Handler.CommandSubmit(SE_MAIN_CMD_SEND_INPUT_TOUCH, &common, 0, 0, touch, 0, L""))
          ++accepted;
        else
          delete touch;  // refused: still the poster's
      }
    });
  go = true;
  m_Handler.RequestExit();
  for (std::thread& poster : posters) poster.join();
  // Commands still queued at the exit are freed without running, so fewer sends than accepted
  // commands is fine.
  m_Handler.Wait(PLS_INFINITE);
  // Every accepted command either ran or was freed by the cleanup (the leak checker sees the rest).
  EXPECT_LE(m_Log.Matching("TouchInputSend").size(), static_cast<size_t>(accepted.load()));
}

TEST_F(MainLoopThreads, SuspendWaitsBehindQueuedWork) {
  SEServer server;
  m_World.m_MouseGate.Arm();
  ASSERT_TRUE(ServerStart(server));
  FakeCommon common(m_Log, L"dev-1", L"Viewer");
  server.CommunicationEventsGet()->InputMouse(&common, 1, 0, 0, 0, 0);
  m_World.m_MouseGate.WaitArrived();  // the loop is busy with the mouse command
  // Runs on a thread of its own because the call waits for the loop, which is held until the test
  // opens the gate.
  std::thread suspender([&] {
    server.RaiseEvtPowerSuspended();
    m_Log.Add("returned");
  });
  m_World.m_MouseGate.Open();
  suspender.join();
  const Lines lines = m_Log.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "returned");
  // An early return would put "returned" before the last step of the suspend.
  EXPECT_EQ(lines[lines.size() - 2], "UnidentifiedRemoveAll()");
  server.Stop();
}

TEST_F(MainLoopThreads, SuspendWhileStoppingDoesNotBlock) {
  SEServer server;
  m_Events.m_DisableGate.Arm();
  ASSERT_TRUE(ServerStart(server));
  std::thread stopper([&] { server.Stop(); });
  m_Events.m_DisableGate.WaitArrived();  // the loop is shutting down
  LogCapture log;
  // Called on the test thread with the gate still closed: if it waited for the loop, the test
  // would hang here.
  server.RaiseEvtPowerSuspended();
  EXPECT_TRUE(log.Contains("Server::RaiseEvtPowerSuspended failed! m_ThreadMainEventHandler.CommandSubmit (1)"));
  m_Events.m_DisableGate.Open();
  stopper.join();
}

TEST(ServerEventsThreads, CallbacksReplacedWhileTheEngineCallsThem) {
  // Static, so that the lambda can count without a capture, as a plain function pointer requires.
  static std::atomic<int> calls{0};
  const OnEvtClientGuiBubbleCallback counting = [](int32_t) { ++calls; };
  SIServerEvents& events = SIServerEventsGet();
  std::atomic<bool> done{false};
  std::thread console([&, counting] {
    // Ends at i = 1999, which is odd, so the counting callback is the one left installed.
    for (int i = 0; i < 2000; ++i)
      events.CallbacksSet(nullptr, 0, nullptr, nullptr, nullptr,
                          i % 2 ? counting : nullptr, 0);
    done = true;
  });
  while (!done.load()) events.OnEvtGuiBubble(1);
  console.join();
  // The callback set last is the one called.
  const int before = calls;
  events.OnEvtGuiBubble(1);
  EXPECT_EQ(calls, before + 1);
  // With no callback set the event goes nowhere, so the count stays put.
  events.CallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  events.OnEvtGuiBubble(1);
  EXPECT_EQ(calls, before + 1);
}

}  // namespace
