/*
 * Runs a listener thread against a fake connector that writes the name of each call it gets into a
 * shared record, and compares that record with the expected order. Listen blocks on the record's
 * exit event until Exit sets it, so the listening lasts until a stop is requested. Tests that get
 * the listener running poll the record for the awaited call, request a stop and wait for the
 * thread before they read the final list. Records must outlive the connectors that write to them,
 * as even the destructor adds an entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Eventually.h"
#include "L5RecordingEvents.h"
#include "LogCapture.h"
#include "PLSEventManualReset.h"
#include "SIThreadListener.h"

namespace {

// What a fake connector saw; outlives the connector, which the listener deletes.
struct ConnectorRecord {
  void Add(const std::string& call) {
    std::lock_guard guard(lock);
    calls.push_back(call);
  }
  // Hands out a copy made under the lock, so a test can walk it while the listener thread goes on
  // adding.
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock);
    return calls;
  }
  bool Has(const std::string& call) {
    const auto all = Calls();
    return std::find(all.begin(), all.end(), call) != all.end();
  }

  std::mutex lock;
  std::vector<std::string> calls;
  // Atomic because a test flips it while the listener thread may be calling Subscribe.
  std::atomic<bool> subscribeResult{true};
  PLSEventManualReset exit;
};

class FakeL5Connector : public ItsviewCommConnectorL5 {
 public:
  explicit FakeL5Connector(ConnectorRecord& record) : m_Record(record) {}
  ~FakeL5Connector() override { m_Record.Add("delete"); }
  bool Subscribe(const uint8_t* reply, const char* request, uint32_t length) override {
    // Logs just the first reply byte, enough to tell which content arrived: 7 gives
    // "Subscribe(7,...)", null gives "none". The request is cut by length, not by a terminator.
    m_Record.Add(std::string("Subscribe(") + (reply ? std::to_string(reply[0]) : "none") + "," +
                 std::string(request, length) + ")");
    return m_Record.subscribeResult;
  }
  void Unsubscribe() override { m_Record.Add("Unsubscribe"); }
  void Listen(ItsviewServerCommunicationEvents*) override {
    m_Record.Add("Listen");
    m_Record.exit.Wait(PLS_INFINITE);
    m_Record.Add("ListenEnd");
  }
  void Exit() override {
    m_Record.Add("Exit");
    m_Record.exit.Set();
  }

 private:
  ConnectorRecord& m_Record;
};

using Calls = std::vector<std::string>;

// Members are destroyed in reverse order, so the listener goes before the events and the record
// that its thread uses.
class ListenerThread : public ::testing::Test {
 protected:
  ConnectorRecord m_Record;
  L5RecordingEvents m_Events;
  SIThreadListener m_Listener;
  uint8_t m_Reply[308] = {7};
  LogCapture m_Log;
};

TEST_F(ListenerThread, StartNeedsConnectorAndEvents) {
  FakeL5Connector connector(m_Record);
  EXPECT_FALSE(m_Listener.Start(nullptr, &m_Events, m_Reply, "TESSAVIEW-NET-CLIENT"));
  EXPECT_FALSE(m_Listener.Start(&connector, nullptr, m_Reply, "TESSAVIEW-NET-CLIENT"));
  EXPECT_EQ(2u, m_Log.Lines("SIThreadListener::Start failed! Invalid parameter").size());
  // The connector is still in scope, so an empty record shows that the refused starts neither
  // called nor deleted it.
  EXPECT_TRUE(m_Record.Calls().empty());
}

TEST_F(ListenerThread, ListensUntilStoppedThenDeletesTheConnector) {
  ASSERT_TRUE(m_Listener.Start(new FakeL5Connector(m_Record), &m_Events, m_Reply, "TESSAVIEW-NET-CLIENT"));
  m_Reply[0] = 9;  // the listener keeps its own copy
  ASSERT_TRUE(EventuallyTrue([&] { return m_Record.Has("Listen"); }));
  // A running listener keeps its connector; the caller still owns the one offered.
  ConnectorRecord other;
  FakeL5Connector refused(other);
  EXPECT_FALSE(m_Listener.Start(&refused, &m_Events, nullptr, ""));
  m_Listener.StopRequest();
  m_Listener.Wait(PLS_INFINITE);
  // Exit logs before it sets the event and Listen logs its end after the wait, so these two cannot
  // swap.
  EXPECT_EQ(m_Record.Calls(),
            (Calls{"Subscribe(7,TESSAVIEW-NET-CLIENT)", "Listen", "Unsubscribe", "Exit", "ListenEnd", "delete"}));
  // Nothing is left to stop.
  m_Listener.StopRequest();
  EXPECT_EQ(6u, m_Record.Calls().size());
}

// A port held by another server may come free: a failed subscription is
// undone, said once, and tried again until it works.
TEST_F(ListenerThread, FailedSubscriptionIsUndoneReportedOnceAndTriedAgain) {
  m_Record.subscribeResult = false;
  ASSERT_TRUE(m_Listener.Start(new FakeL5Connector(m_Record), &m_Events, nullptr, "TESSAVIEW-NET-CLIENT"));
  const std::string subscribe = "Subscribe(none,TESSAVIEW-NET-CLIENT)";
  ASSERT_TRUE(EventuallyTrue([&] { return m_Record.Calls().size() >= 4; }, std::chrono::seconds(30)));
  const Calls tried = m_Record.Calls();
  // The thread may have tried again since, so just the first two rounds are compared.
  EXPECT_EQ(Calls(tried.begin(), tried.begin() + 4), (Calls{subscribe, "Unsubscribe", subscribe, "Unsubscribe"}));
  EXPECT_EQ(1u, m_Log.Lines("SIThreadListener::Run failed! m_pCommLayer5Connector->Subscribe").size());
  const std::vector<std::string> missing = m_Log.Lines("SIThreadListener::Run no listener");
  EXPECT_EQ(1, std::count_if(missing.begin(), missing.end(),
                             [](const std::string& line) { return line.rfind("SI [", 0) == 0; }));

  m_Record.subscribeResult = true;
  ASSERT_TRUE(EventuallyTrue([&] { return m_Record.Has("Listen"); }, std::chrono::seconds(30)));
  EXPECT_TRUE(m_Log.Contains("SIThreadListener::Run listening: viewers can connect now"));
  m_Listener.StopRequest();
  m_Listener.Wait(PLS_INFINITE);
  const Calls calls = m_Record.Calls();
  // The number of failed rounds before this varies, so the last five entries are compared from the
  // end.
  EXPECT_EQ(Calls(calls.end() - 5, calls.end()), (Calls{"Listen", "Unsubscribe", "Exit", "ListenEnd", "delete"}));
}

TEST_F(ListenerThread, AStopRequestEndsTheWaitForTheNextTry) {
  m_Record.subscribeResult = false;
  ASSERT_TRUE(m_Listener.Start(new FakeL5Connector(m_Record), &m_Events, nullptr, "TESSAVIEW-NET-CLIENT"));
  ASSERT_TRUE(EventuallyTrue([&] { return m_Record.Has("Unsubscribe"); }));
  m_Listener.StopRequest();
  m_Listener.Wait(PLS_INFINITE);
  const Calls calls = m_Record.Calls();
  EXPECT_EQ(calls.back(), "delete");
  EXPECT_FALSE(std::count(calls.begin(), calls.end(), "Exit")) << "nothing was listening";

  // The next listening period starts afresh.
  ConnectorRecord next;
  // Needs a record of its own: m_Record still refuses subscriptions and already holds calls.
  ASSERT_TRUE(m_Listener.Start(new FakeL5Connector(next), &m_Events, m_Reply, "TESSAVIEW-NET-CLIENT"));
  ASSERT_TRUE(EventuallyTrue([&] { return next.Has("Listen"); }));
  m_Listener.StopRequest();
  m_Listener.Wait(PLS_INFINITE);
  EXPECT_TRUE(next.Has("delete"));
}

}  // namespace
