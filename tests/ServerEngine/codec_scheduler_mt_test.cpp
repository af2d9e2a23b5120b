/*
 * Drives SETaskSchedulerCodec with tasks that count their own births, deaths and executions, so a
 * lost, doubled or leaked task shows up as a wrong number. A frame runs in a fixed order:
 * TaskSubmit for its tasks, ProcessStart, then TaskCompletedGet until it returns null. Tasks
 * handed out belong to the caller, who deletes them; failed and leftover ones are deleted by the
 * scheduler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "SETaskSchedulerCodec.h"
#include "SEUtil.h"

namespace {

// Counts its life; succeeds or fails as told.
class CountingTask : public SETaskBase {
 public:
  CountingTask(std::atomic<int>& alive, std::atomic<int>& executed, bool succeed, int id)
      : SETaskBase(nullptr), m_Alive(alive), m_Executed(executed), m_Succeed(succeed), m_Id(id) {
    ++m_Alive;
  }
  ~CountingTask() override { --m_Alive; }
  bool Execute() override {
    ++m_Executed;
    // A little work so that workers overlap.
    volatile uint32_t sink = 0;
    // The id sets the length, so tasks end out of step: id 0 or 7 does no rounds, id 6 does 1200.
    // The volatile sink keeps the loop from being optimized away.
    for (int i = 0; i < 200 * (m_Id % 7); ++i) sink = sink + i;
    return m_Succeed;
  }
  IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) override {
    // The id leaves through the left edge, which lets a consumer holding only a SETaskBase tell
    // which task it got.
    rectangle = {m_Id, 0, 0, 0};
    pitch = 0;
    return nullptr;
  }

 private:
  // Held by reference and touched in the destructor, so a task must not outlive its counters.
  std::atomic<int>& m_Alive;
  std::atomic<int>& m_Executed;
  bool m_Succeed;
  int m_Id;
};

// Frames of random task counts: every successful task reaches the
// transmitter exactly once, every failed one is deleted, and each frame ends.
TEST(CodecScheduler, NoTaskIsLostUnderLoad) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    std::atomic<int> alive{0}, executed{0};
    {
      SETaskSchedulerCodec scheduler(workers);
      ASSERT_TRUE(scheduler.Initialize());
      // Seeding with the worker count makes every run repeat the same frames.
      uint32_t state = workers;
      for (int frame = 0; frame < 300; ++frame) {
        std::vector<bool> seen;
        int expected = 0;
        // Gives 0 to 8 tasks, empty frames included. With one worker the first state is
        // 1103527590, its upper half 16838, and 16838 % 9 = 8 tasks.
        const int count = static_cast<int>((state = state * 1103515245u + 12345u) >> 16) % 9;
        for (int i = 0; i < count; ++i) {
          // Two bits decide, and only 0 means failure, so about one task in four fails.
          const bool succeed = (state = state * 1103515245u + 12345u) >> 16 & 3;
          seen.push_back(false);
          if (succeed) ++expected;
          ASSERT_TRUE(scheduler.TaskSubmit(new CountingTask(alive, executed, succeed, i), i % 4));
        }
        int received = 0;
        // The transmitter runs on its own thread, as in a pipeline.
        std::thread transmitter([&] {
          while (SETaskBase* task = scheduler.TaskCompletedGet()) {
            _RECT r;
            int32_t pitch;
            task->ResultGet(r, pitch);
            EXPECT_FALSE(seen[r.left]);
            seen[r.left] = true;
            ++received;
            delete task;
          }
        });
        // The transmitter may already be asking by now; it must wait for the frame instead of
        // taking the idle scheduler for a finished one.
        scheduler.ProcessStart();
        transmitter.join();
        // The join makes it fine to read received without a lock.
        ASSERT_EQ(received, expected) << "frame " << frame << " workers " << workers;
        ASSERT_EQ(alive.load(), 0) << "frame " << frame;
      }
      scheduler.Uninitialize();
    }
    EXPECT_EQ(alive.load(), 0);
  }
}

TEST(CodecScheduler, QueuesAreTakenLowestIndexFirst) {
  // Not started: TaskNext is driven by hand.
  SETaskSchedulerCodec scheduler(1);
  std::atomic<int> alive{0}, executed{0};
  // The tens digit of an id is its queue: 10 and 11 share queue 1, and their order shows first in,
  // first out within a queue.
  ASSERT_TRUE(scheduler.TaskSubmit(new CountingTask(alive, executed, true, 30), 3));
  ASSERT_TRUE(scheduler.TaskSubmit(new CountingTask(alive, executed, true, 10), 1));
  ASSERT_TRUE(scheduler.TaskSubmit(new CountingTask(alive, executed, true, 11), 1));
  ASSERT_TRUE(scheduler.TaskSubmit(new CountingTask(alive, executed, true, 0), 0));
  std::vector<int> order;
  while (SETaskBase* task = scheduler.TaskNext()) {
    _RECT r;
    int32_t pitch;
    task->ResultGet(r, pitch);
    order.push_back(r.left);
    delete task;
  }
  EXPECT_EQ(order, (std::vector<int>{0, 10, 11, 30}));
  EXPECT_EQ(alive.load(), 0);
}

TEST(CodecScheduler, RefusedIndexAndLeftoverTasks) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  LogCapture log;
  std::atomic<int> alive{0}, executed{0};
  {
    SETaskSchedulerCodec scheduler(2);
    auto* refused = new CountingTask(alive, executed, true, 0);
    // Queues 0 to 3 are accepted elsewhere in these tests, so 4 is just past the end. A refused
    // task stays with the caller, hence the delete below.
    EXPECT_FALSE(scheduler.TaskSubmit(refused, 4));
    EXPECT_TRUE(log.Contains("SETaskSchedulerCodec::TaskSubmit failed! Invalid parameter 4\n"));
    delete refused;
    // Queued but never started: deleted with the scheduler.
    ASSERT_TRUE(scheduler.TaskSubmit(new CountingTask(alive, executed, true, 0), 2));
  }
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(executed.load(), 0);
  SETaskSchedulerCodec none(0);
  EXPECT_FALSE(none.Initialize());
  // Without workers a frame still ends.
  none.ProcessStart();
  EXPECT_EQ(none.TaskCompletedGet(), nullptr);
  SEUtilDebugLevelSet(0, 0, nullptr);
}

TEST(CodecScheduler, FrameOfFailingTasksEnds) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  LogCapture log;
  std::atomic<int> alive{0}, executed{0};
  SETaskSchedulerCodec scheduler(4);
  ASSERT_TRUE(scheduler.Initialize());
  for (uint32_t i = 0; i < 4; ++i) scheduler.TaskSubmit(new CountingTask(alive, executed, false, i), i);
  scheduler.ProcessStart();
  // Null comes first because failed tasks are never handed out. By then all four must have been
  // executed and deleted, as the counters show.
  EXPECT_EQ(scheduler.TaskCompletedGet(), nullptr);
  EXPECT_EQ(executed.load(), 4);
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(log.Lines("SEThreadTaskSchedulerCodec::Run pTask->Execute failed!\n").size(), 4u);
  // The next frame works as usual.
  scheduler.TaskSubmit(new CountingTask(alive, executed, true, 0), 0);
  scheduler.ProcessStart();
  SETaskBase* task = scheduler.TaskCompletedGet();
  ASSERT_NE(task, nullptr);
  delete task;
  EXPECT_EQ(scheduler.TaskCompletedGet(), nullptr);
  scheduler.Uninitialize();
  SEUtilDebugLevelSet(0, 0, nullptr);
}

}  // namespace
