/*
 * Runs a real transmitter thread over a socket pair and judges it from the viewer's end: what
 * arrives and in which order, when pings go out, which frames are dropped and what a stop
 * releases. Time is virtual, so a ten-second idle wait passes at once. A typical test submits an
 * operation, calls Kick so that the waiting thread looks at its queue again, and calls WaitIdle
 * before it checks for silence or for released payloads. The payloads' reference counts show
 * whether the operations that held them are gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include "L5TestPayload.h"
#include "L5TestViewer.h"
#include "L5ThreadTransmitter.h"
#include "L5TransmitBufferFactory.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "SocketPairTransport.h"
#include "ThreadBlocked.h"

namespace {

// A transmitter whose idle wait runs on a virtual clock: the wait for work is
// answered from the real notification queue, and a time-out happens only when
// the test moves the clock past the wait.
class VirtualClockTransmitter : public L5ThreadTransmitter {
 public:
  using L5ThreadTransmitter::L5ThreadTransmitter;
  // The thread calls the NotificationGet_ override and uses the members below, so it has to end
  // here. By the time the base destructor runs, both are gone.
  ~VirtualClockTransmitter() override { Stop(); }

  // The order matters: the exit is requested first, then the kick wakes a thread asleep on
  // m_Changed so that it polls the queue and sees the request. Without the kick the unlimited Wait
  // could hang. The fixture calls this in TearDown and again through the destructor, so it must
  // bear repeating.
  void Stop() {
    RequestExit();
    Kick();
    Wait(PLS_INFINITE);
  }
  void Advance(uint64_t ms) {
    {
      std::lock_guard guard(m_Lock);
      m_NowMs += ms;
      // The generation grows even when ms is 0, which is what lets Kick wake the thread while the
      // clock stands still.
      ++m_Generation;
    }
    m_Changed.notify_all();
  }
  // Tells the waiting thread that the queue changed.
  void Kick() { Advance(0); }
  // Ends the thread, with its last drain, as a stop does, but leaves the exit
  // flag unset: what a submitter sees that checked before the stop began.
  void EndBehindASubmitter() {
    // Ending the notification queue itself makes GetNextAvailable return false, and the thread's
    // wait then reports the end.
    NotificationsGet_().RequestExit();
    Kick();
    Wait(PLS_INFINITE);
  }
  // True once the thread waits with nothing left to do at the current time.
  bool WaitIdle() {
    std::unique_lock lock(m_Lock);
    // m_Idle alone is not enough, as it stays true from before a kick until the thread wakes. If
    // the thread went idle at generation 4 and Advance made it 5, this waits until the thread has
    // polled again and reports 5. The limit is ten real seconds; a thread that has ended or hangs
    // in a send gives false.
    return m_Changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_Idle && m_IdleGeneration == m_Generation; });
  }

 protected:
  // Returns false once the queue has ended, otherwise true with a notification or a time-out in
  // code. It loops instead of sleeping in the queue, so that real time never causes a time-out.
  bool NotificationGet_(PLA_NOTIFICATION& code, uint32_t waitMs) override {
    std::unique_lock lock(m_Lock);
    // Taken anew on each call, so whatever ends one wait also restarts the idle time of the next.
    const uint64_t startMs = m_NowMs;
    for (;;) {
      // Read before the queue is polled. A submission and kick that fall between the poll and the
      // wait below then change m_Generation, and the wait returns at once; read after the poll,
      // that kick would be lost.
      const uint64_t generation = m_Generation;
      // The poll runs unlocked, so a test can move the clock meanwhile.
      lock.unlock();
      const bool running = NotificationsGet_().GetNextAvailable(code, 0);
      lock.lock();
      m_Idle = false;
      if (!running) return false;
      if (code != PLA_NOTIFICATION_TIMEOUT) return true;
      // The poll's own time-out only means that the queue is empty. It is passed on once the
      // virtual clock has covered the wait: with waitMs 10000, an advance of 9999 keeps the thread
      // here and 1 more lets it out. An unlimited wait never times out.
      if (waitMs != PLS_INFINITE && m_NowMs - startMs >= waitMs) return true;
      m_Idle = true;
      m_IdleGeneration = generation;
      m_Changed.notify_all();
      m_Changed.wait(lock, [&] { return m_Generation != generation; });
    }
  }

 private:
  // Guards the clock, both generations and the idle flag; the notification queue is used without
  // it.
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  uint64_t m_NowMs = 0;
  uint64_t m_Generation = 0;
  // The generation the thread had read before the poll that found nothing to do.
  uint64_t m_IdleGeneration = 0;
  bool m_Idle = false;
};

// A zero result from poll means no data and no hang-up either, since a closed peer would count as
// an event. The answer is only firm after WaitIdle; before that a message may still be on its way.
bool NothingToRead(int socket) {
  pollfd entry{socket, POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

// A failed read marks the test as failed but does not end it.
SmplHeader HeaderRead(int socket) {
  SmplHeader header;
  EXPECT_TRUE(L5TestRead(socket, header.Bytes, sizeof(header.Bytes)));
  return header;
}

class L5TransmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests look for trace lines in the log, so the traces must be on before the thread
    // starts.
    L5UtilDebugLevelSet(0xFFFFFFFF, nullptr);
    ASSERT_TRUE(m_Transmitter.Start());
  }
  void TearDown() override {
    m_Transmitter.Stop();
    L5UtilDebugLevelSet(0, nullptr);
  }
  // The kick is needed because the thread sleeps on the test's condition variable, not in the
  // queue. The transmitter takes over the operation.
  void Submit(ItsviewCommSvcTransmitBuffer* buffer) {
    m_Transmitter.BufferQueueSubmit(new L5TransmitOperation(buffer));
    m_Transmitter.Kick();
  }

  // The declaration order counts: m_Viewer is read from the transport, and the transmitter comes
  // last so that it is destroyed first, while the transport its thread uses still exists.
  SocketPairTransport m_Transport;
  int m_Viewer = m_Transport.ViewerSocketGet();
  L5TransmitBufferFactory m_Factory{0};
  VirtualClockTransmitter m_Transmitter{&m_Transport};
};

}  // namespace

TEST_F(L5TransmitterTest, MessagesLeaveInSubmissionOrder) {
  L5TestPayload payload({9, 8, 7, 6});
  Submit(m_Factory.CreateVisibility(1, 1));
  Submit(m_Factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0));
  Submit(m_Factory.CreateError(4));
  EXPECT_EQ(HeaderRead(m_Viewer).HeaderTypeGet(), 3u);
  const SmplHeader frame = HeaderRead(m_Viewer);
  EXPECT_EQ(frame.HeaderTypeGet(), 2u);
  uint8_t bytes[4];
  // Payload bytes follow their header directly in the stream, so they must be read before the next
  // header.
  ASSERT_TRUE(L5TestRead(m_Viewer, bytes, 4));
  EXPECT_EQ(bytes[0], 9);
  EXPECT_EQ(bytes[3], 6);
  const SmplHeader error = HeaderRead(m_Viewer);
  EXPECT_EQ(error.HeaderTypeGet(), 8u);
  EXPECT_EQ(error.U32Get(0x08), 3u);
  // Bytes can be readable before the thread has let go of the operation, so the reference count is
  // checked only after the thread is idle.
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_EQ(payload.ReferencesGet(), 0);
}

TEST_F(L5TransmitterTest, IdlePingAfterTenSecondsPostponedByTraffic) {
  m_Transmitter.PingIntervalSet(&m_Factory, 10000, 15000);
  m_Transmitter.Kick();
  // The thread must have begun its new wait before the clock moves, or the 9999 ms would pass
  // before the wait started and not count.
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  m_Transmitter.Advance(9999);
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_TRUE(NothingToRead(m_Viewer));

  Submit(m_Factory.CreateSettings());  // traffic restarts the idle wait
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_EQ(HeaderRead(m_Viewer).HeaderTypeGet(), 4u);
  // 19998 ms have passed since the start but only 9999 since the settings message, so no ping is
  // due yet.
  m_Transmitter.Advance(9999);
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_TRUE(NothingToRead(m_Viewer));

  m_Transmitter.Advance(1);
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  const SmplHeader ping = HeaderRead(m_Viewer);
  EXPECT_EQ(ping.HeaderTypeGet(), 1u);
  // The 15000 given to PingIntervalSet arrives as 15.
  EXPECT_EQ(ping.U32Get(0x08), 15u);
  EXPECT_EQ(ping.U32Get(0x0C), 1u);

  // A ping starts a new wait as well: the next one takes another full 10000 ms.
  m_Transmitter.Advance(10000);
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_EQ(HeaderRead(m_Viewer).HeaderTypeGet(), 1u);
}

TEST_F(L5TransmitterTest, NoPingBeforeTheIntervalIsSet) {
  // A whole virtual hour, 3600000 ms, passes in silence.
  m_Transmitter.Advance(3600 * 1000);
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_TRUE(NothingToRead(m_Viewer));
}

TEST_F(L5TransmitterTest, PingWithoutFactoryOnlyLogs) {
  LogCapture log;
  m_Transmitter.PingIntervalSet(nullptr, 10000, 15000);
  m_Transmitter.Kick();
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  m_Transmitter.Advance(10000);
  // The thread going idle again shows that the failed ping did not end it.
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_TRUE(NothingToRead(m_Viewer));
  EXPECT_TRUE(log.Contains("L5ThreadTransmitter::PingTransmitterInitialize_ failed! nullptr == pTransmitBufferFactory"));
  EXPECT_TRUE(log.Contains("L5ThreadTransmitter::Run PingTransmitterInitialize_ failed!"));
}

TEST_F(L5TransmitterTest, SubmissionAfterExitReleasesThePayload) {
  LogCapture log;
  // There is no kick here, so the thread may still be asleep: the submission has to be refused by
  // the submitting call itself. The payload is a local that dies before TearDown stops the thread,
  // so no operation may still refer to it.
  m_Transmitter.RequestExit();
  L5TestPayload payload({1, 2, 3});
  m_Transmitter.BufferQueueSubmit(
      new L5TransmitOperation(m_Factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0)));
  EXPECT_EQ(payload.ReferencesGet(), 0);
  EXPECT_TRUE(log.Contains("L5ThreadTransmitter::BufferQueueSubmit failed! Exit requested"));
}

TEST(L5TransmitterStopTest, ASubmissionThatMissedTheLastDrainIsReleasedAtOnce) {
  SocketPairTransport transport;
  L5TransmitBufferFactory factory(0);
  L5TestPayload payload({1, 2, 3});
  LogCapture log;
  L5UtilDebugLevelSet(L5_TRACE_FAILURE, nullptr);
  VirtualClockTransmitter transmitter(&transport);
  ASSERT_TRUE(transmitter.Start());
  transmitter.EndBehindASubmitter();
  // Nobody is left to send or delete it: it must not be queued.
  transmitter.BufferQueueSubmit(
      new L5TransmitOperation(factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0), 1));
  transmitter.BufferQueueSubmit(new L5TransmitOperation(factory.CreateVisibility(1, 1)));
  EXPECT_EQ(payload.ReferencesGet(), 0);
  // One line per submission: the message with a frame number and the one without are both refused.
  EXPECT_EQ(log.Lines("L5ThreadTransmitter::BufferQueueSubmit failed! Exit requested").size(), 2u);
  L5UtilDebugLevelSet(0, nullptr);
}

TEST_F(L5TransmitterTest, SendFailureStopsTheStream) {
  LogCapture log;
  L5TestPayload payload(std::vector<uint8_t>(16, 1));
  shutdown(m_Viewer, SHUT_RD);  // the viewer's side is gone: sends fail
  Submit(m_Factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0));
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  // The second frame is neither tried nor kept: the failure is logged once for both submissions,
  // yet both references are given back.
  Submit(m_Factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0));
  ASSERT_TRUE(m_Transmitter.WaitIdle());
  EXPECT_EQ(log.Lines("L5TransmitOperation::Transmit failed! Synchronous:1").size(), 1u);
  EXPECT_EQ(payload.ReferencesGet(), 0);
  // The transport was cancelled, so the receiving side sees the end too.
  uint8_t byte;
  EXPECT_FALSE(m_Transport.ReceiveSynchronous(&byte, 1));
}

TEST(L5TransmitterStopTest, PendingMessagesAreReleasedUnsentAtStop) {
  SocketPairTransport transport;
  L5TransmitBufferFactory factory(0);
  L5TestPayload payload(std::vector<uint8_t>(8, 0));
  {
    VirtualClockTransmitter transmitter(&transport);
    // Not started: the messages stay queued until the thread ends.
    transmitter.BufferQueueSubmit(
        new L5TransmitOperation(factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0)));
    EXPECT_EQ(payload.ReferencesGet(), 1);
    ASSERT_TRUE(transmitter.Start());  // Start re-arms; the queued message is sent or drained
    transmitter.Stop();
  }
  EXPECT_EQ(payload.ReferencesGet(), 0);
}

TEST(L5TransmitterStopTest, StopCancelsASendBlockedOnAFullSocket) {
  SocketPairTransport transport;
  L5TransmitBufferFactory factory(0);
  // A small receive buffer on the viewer's side, against a payload of 8388608 bytes, keeps the
  // send from completing while nobody reads.
  int size = 4096;
  setsockopt(transport.ViewerSocketGet(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  L5TestPayload payload(std::vector<uint8_t>(8 << 20, 5));  // far more than the socket holds
  VirtualClockTransmitter transmitter(&transport);
  ASSERT_TRUE(transmitter.Start());
  transmitter.BufferQueueSubmit(
      new L5TransmitOperation(factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0)));
  transmitter.Kick();
  // The viewer reads nothing; once the send blocks on the full socket, the stop must still return.
  EXPECT_TRUE(ThreadBlockedAwait(0, ThreadSyscallOn(transport.SocketGet(), {SYS_sendto, SYS_sendmsg})));
  // Stop waits without limit, so a send that was not cancelled would show up as a hang here.
  transmitter.Stop();
  EXPECT_EQ(payload.ReferencesGet(), 0);
}

namespace {

// Records what the transmitter reports about frames.
class FrameObserverRecorder : public L5TransmitFrameObserver {
 public:
  // Comes from the transmitter's thread while the test waits in its own, hence the lock and the
  // notification.
  void FrameHandedOut() override {
    std::lock_guard guard(m_Lock);
    ++m_HandedOut;
    m_Changed.notify_all();
  }
  // Nothing is notified: the tests read the list right after the submission that caused the drop,
  // which reports it before it returns.
  void FramesDropped(uint32_t count) override {
    std::lock_guard guard(m_Lock);
    m_Dropped.push_back(count);
  }
  // A count already passed also satisfies the wait; false means that 20 real seconds went by.
  bool WaitHandedOut(int count) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_HandedOut >= count; });
  }
  std::vector<uint32_t> DroppedGet() {
    std::lock_guard guard(m_Lock);
    return m_Dropped;
  }
  int HandedOutGet() {
    std::lock_guard guard(m_Lock);
    return m_HandedOut;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  int m_HandedOut = 0;
  std::vector<uint32_t> m_Dropped;
};

constexpr size_t kMiB = 1 << 20;

// One frame message of the frame with the number, its payload's bytes all fill.
L5TransmitOperation* FrameMessage(L5TransmitBufferFactory& factory, L5TestPayload& payload, uint64_t frame) {
  return new L5TransmitOperation(factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0), frame);
}

// Reads one message; returns its type and first payload byte (or -1).
std::pair<uint32_t, int> MessageRead(int socket) {
  SmplHeader header;
  if (!L5TestRead(socket, header.Bytes, sizeof(header.Bytes), 20000)) return {0xFFFFFFFF, -1};
  std::vector<uint8_t> payload(header.CountbyteDataFollowingHeaderGet());
  if (!payload.empty() && !L5TestRead(socket, payload.data(), payload.size(), 20000)) return {0xFFFFFFFF, -1};
  return {header.HeaderTypeGet(), payload.empty() ? -1 : payload[0]};
}

}  // namespace

TEST(L5TransmitterBudgetTest, FramesBeyondTheBudgetGiveWayToTheNewestWholeFrame) {
  SocketPairTransport transport;
  L5TransmitBufferFactory factory(0);
  FrameObserverRecorder observer;
  L5TestPayload big1(std::vector<uint8_t>(6 * kMiB, 1)), big2(std::vector<uint8_t>(6 * kMiB, 2));
  L5TestPayload part3a(std::vector<uint8_t>(3 * kMiB, 3)), part3b(std::vector<uint8_t>(3 * kMiB, 4));
  L5TestPayload big4(std::vector<uint8_t>(12 * kMiB, 5));
  LogCapture log;
  L5UtilDebugLevelSet(1, nullptr);
  {
    // Not started yet: everything stays queued, as behind a viewer that does not read.
    VirtualClockTransmitter transmitter(&transport);
    transmitter.FrameObserverSet(&observer);
    transmitter.BufferQueueSubmit(FrameMessage(factory, big1, 1));
    transmitter.BufferQueueSubmit(FrameMessage(factory, big2, 2));
    transmitter.BufferQueueSubmit(FrameMessage(factory, part3a, 3));  // 15 MiB queued: within the budget
    EXPECT_TRUE(observer.DroppedGet().empty());
    transmitter.BufferQueueSubmit(FrameMessage(factory, part3b, 3));  // 18 MiB: frames 1 and 2 go
    // Dropping frame 1 alone would have left 12 MiB, but both older frames go and only the newest
    // stays.
    EXPECT_EQ(observer.DroppedGet(), std::vector<uint32_t>{2});
    EXPECT_EQ(big1.ReferencesGet(), 0);
    EXPECT_EQ(big2.ReferencesGet(), 0);
    // Two payloads of 6 MiB are 12582912 bytes; the other 256 are 128 for each of the two
    // messages.
    EXPECT_TRUE(log.Contains("L5ThreadTransmitter::BufferQueueSubmit frames dropped! Frames:2 Bytes:12583168"));
    transmitter.BufferQueueSubmit(FrameMessage(factory, big4, 4));  // alone beyond the budget: still kept, whole
    // The 6 MiB of frame 3 and these 12 make 18 again. Frame 3 counts as one drop although it had
    // two messages queued.
    EXPECT_EQ(observer.DroppedGet(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(part3a.ReferencesGet(), 0);
    EXPECT_EQ(part3b.ReferencesGet(), 0);

    // Other messages are no part of the budget and never dropped.
    ASSERT_TRUE(transmitter.Start());
    transmitter.BufferQueueSubmit(new L5TransmitOperation(factory.CreateVisibility(1, 1)));
    transmitter.Kick();
    EXPECT_EQ(MessageRead(transport.ViewerSocketGet()), std::make_pair(2u, 5));
    EXPECT_EQ(MessageRead(transport.ViewerSocketGet()), std::make_pair(3u, -1));
    ASSERT_TRUE(transmitter.WaitIdle());
    // Dropped frames are not reported as handed out.
    EXPECT_EQ(observer.HandedOutGet(), 1);
    transmitter.Stop();
  }
  L5UtilDebugLevelSet(0, nullptr);
  EXPECT_EQ(big4.ReferencesGet(), 0);
}

TEST(L5TransmitterBudgetTest, AFrameOnItsWayOutIsNeverCut) {
  SocketPairTransport transport;
  L5TransmitBufferFactory factory(0);
  FrameObserverRecorder observer;
  int size = 4096;
  setsockopt(transport.ViewerSocketGet(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  L5TestPayload first(std::vector<uint8_t>(8 * kMiB, 1)), rest(std::vector<uint8_t>(1024, 2));
  L5TestPayload second(std::vector<uint8_t>(10 * kMiB, 3)), third(std::vector<uint8_t>(10 * kMiB, 4));
  VirtualClockTransmitter transmitter(&transport);
  transmitter.FrameObserverSet(&observer);
  ASSERT_TRUE(transmitter.Start());
  transmitter.BufferQueueSubmit(FrameMessage(factory, first, 1));
  transmitter.BufferQueueSubmit(FrameMessage(factory, rest, 1));
  transmitter.Kick();
  // The first message of frame 1 fills the socket; the viewer reads nothing yet.
  ASSERT_TRUE(observer.WaitHandedOut(1));
  transmitter.BufferQueueSubmit(FrameMessage(factory, second, 2));
  transmitter.BufferQueueSubmit(FrameMessage(factory, third, 3));  // frame 2 goes, frame 1's rest stays
  // The 1 KiB rest and two frames of 10 MiB exceed the budget. Dropping the rest would leave the
  // viewer with half a frame, so frame 2 is the one to go.
  EXPECT_EQ(observer.DroppedGet(), std::vector<uint32_t>{1});
  EXPECT_EQ(second.ReferencesGet(), 0);
  transmitter.Kick();
  EXPECT_EQ(MessageRead(transport.ViewerSocketGet()), std::make_pair(2u, 1));
  EXPECT_EQ(MessageRead(transport.ViewerSocketGet()), std::make_pair(2u, 2));
  EXPECT_EQ(MessageRead(transport.ViewerSocketGet()), std::make_pair(2u, 4));
  ASSERT_TRUE(transmitter.WaitIdle());
  // Frame 1 counts once for its two messages, and frame 3 is the second.
  EXPECT_EQ(observer.HandedOutGet(), 2);
  transmitter.FrameObserverSet(nullptr);
  transmitter.Stop();
}

namespace {

// Told about a frame with the send lock held: keeps it until released.
class HoldingObserver : public L5TransmitFrameObserver {
 public:
  void FrameHandedOut() override {
    std::unique_lock lock(m_Lock);
    m_Entered = true;
    m_Changed.notify_all();
    // Waiting frees m_Lock, so EnteredAwait and Release can get in, while the caller's send lock
    // stays held.
    m_Changed.wait(lock, [&] { return m_Released; });
  }
  void FramesDropped(uint32_t) override {}
  bool EnteredAwait() {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Entered; });
  }
  void Release() {
    std::lock_guard guard(m_Lock);
    m_Released = true;
    m_Changed.notify_all();
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Entered = false;
  bool m_Released = false;
};

}  // namespace

TEST_F(L5TransmitterTest, AStopWaitingForTheSendLockSleeps) {
  HoldingObserver observer;
  m_Transmitter.FrameObserverSet(&observer);
  L5TestPayload payload({1, 2, 3});
  m_Transmitter.BufferQueueSubmit(
      new L5TransmitOperation(m_Factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0), 1));
  m_Transmitter.Kick();
  ASSERT_TRUE(observer.EnteredAwait());
  std::atomic<pid_t> stopper{0};
  std::thread stop([&] {
    stopper = ThreadIdGet();
    m_Transmitter.RequestExit();
  });
  // The stopping thread must be asleep on a lock that lies within the transmitter object, not
  // spinning for it.
  EXPECT_TRUE(ThreadBlockedAwait(stopper, ThreadLockWaitOn(&m_Transmitter, sizeof m_Transmitter)));
  // Must come before the join: the stopper waits for the lock that the held callback keeps.
  observer.Release();
  stop.join();
  // The observer is a local, and the transmitter lives on until TearDown.
  m_Transmitter.FrameObserverSet(nullptr);
}
