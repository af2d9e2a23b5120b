/*
 * Plays the viewer at one end of a socket pair while a receiver thread serves the other, and
 * checks what reaches the recording events object, what is written back and what is traced. A
 * session starts the core, sends an identification and takes its service from the identified
 * report. Reports come from other threads, so a test waits for one by name; as messages are
 * handled in order, that report also shows that the earlier messages are done. A test finally
 * removes its service or core, and the fixture compares the number of live transports with the
 * number before the test.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "Eventually.h"
#include "L5CommServiceDesktop.h"
#include "L5TestConnection.h"
#include "L5TestPayload.h"
#include "L5TestViewer.h"
#include "L5ThreadReceiver.h"
#include "L5TransmitBufferFactory.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLSSettingsCommL5.h"
#include "ThreadBlocked.h"

namespace {

using Call = L5RecordingEvents::Call;

// A test must have removed its service or core before TearDown runs, because a transport that is
// still held then makes the count differ and fails the test.
class L5ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests look for trace lines of several kinds, so all level bits are set here.
    L5UtilDebugLevelSet(0xFFFFFFFF, nullptr);
    // The count is kept as a starting value, so transports that were alive before the test do not
    // disturb the comparison.
    m_TransportsBefore = SocketPairTransport::LiveCountGet();
  }
  void TearDown() override {
    // The level is set outside the fixture's own members and would otherwise carry over into the
    // tests that follow.
    L5UtilDebugLevelSet(0, nullptr);
    EXPECT_EQ(SocketPairTransport::LiveCountGet(), m_TransportsBefore);
  }

  // Starts the connection and sends the viewer's identification.
  void Start(L5TestConnection& connection, const L5TestIdentification& identification) {
    EXPECT_TRUE(connection.CoreGet()->OperationStart());
    const std::vector<uint8_t> bytes = identification.BytesBuild();
    EXPECT_TRUE(L5TestWrite(connection.ViewerGet(), bytes.data(), bytes.size()));
  }
  // Starts the connection and identifies it as the viewer describes.
  L5CommServiceDesktop* DesktopIdentify(L5TestConnection& connection, const L5TestIdentification& identification) {
    Start(connection, identification);
    Call call;
    // Null tells the caller that no identification was reported. A fatal assertion cannot stand
    // here because it needs a function returning void, so callers check the result themselves.
    if (!connection.EventsGet().WaitFor("ConnectionIdentifiedDesktop", &call)) return nullptr;
    // The report records the pointer of the service interface. It is cast back to that interface
    // first and then down to the class, as a direct cast to the class could give a wrong address.
    return dynamic_cast<L5CommServiceDesktop*>(static_cast<ItsviewServerCommServiceDesktop*>(call.service));
  }
  // Builds a message from pairs of byte offset and 32-bit value: {{0x08, 2}} puts 2 at offset 8. A
  // failed write marks the test as failed but lets it go on.
  void Send(L5TestConnection& connection, uint32_t type, std::initializer_list<std::pair<size_t, uint32_t>> words) {
    EXPECT_TRUE(L5TestWriteHeader(connection.ViewerGet(), L5TestMessageBuild(type, words)));
  }

  LogCapture m_Log;
  int m_TransportsBefore = 0;
};

}  // namespace

// Client types 0, 1 and 2 may send the same eight message types, 3 and 4 none. Type 8 is refused
// here although the sessions below end with it, so the receiver has to handle it apart from this
// filter.
TEST(L5ReceiverFilterTest, WhatAnIdentifiedViewerMaySend) {
  for (uint32_t type = 0; type < 20; ++type) {
    const bool display = type == 1 || type == 6 || type == 7 || type == 9 || type == 10 || type == 11 ||
                         type == 12 || type == 13;
    for (int32_t clientType : {0, 1, 2}) EXPECT_EQ(L5ThreadReceiver::IsMessageAccepted(type, clientType), display);
    EXPECT_FALSE(L5ThreadReceiver::IsMessageAccepted(type, 3)) << type;
    EXPECT_FALSE(L5ThreadReceiver::IsMessageAccepted(type, 4)) << type;
  }
  // The largest value checks that a type far outside the known range does not wrap into it.
  EXPECT_FALSE(L5ThreadReceiver::IsMessageAccepted(0xFFFFFFFF, 0));
}

// Sends good and bad messages in one session and compares the reports only after the closing error
// message was reported. By then the earlier messages are handled, so the counts are final and can
// be compared exactly.
TEST_F(L5ReceiverTest, DisplayViewerSessionEndedByViewerError) {
  L5TestConnection connection(4);
  L5TestIdentification identification;
  identification.resolutions = {{1920, 1080}, {2560, 1440}};
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  L5RecordingEvents& events = connection.EventsGet();

  // The first server message of a new-style viewer is DISPLAY_SETTINGS.
  SmplHeader first;
  ASSERT_TRUE(L5TestRead(connection.ViewerGet(), first.Bytes, 128));
  EXPECT_EQ(first.HeaderTypeGet(), 4u);
  // This is 2560 x 1440 x 4: the send buffer has room for a frame of the largest width and height
  // the viewer offered, at four bytes a pixel.
  EXPECT_EQ(connection.TransportGet()->SendBufferSizeLastGet(), 14745600);
  EXPECT_EQ(connection.TransportGet()->ReservedOperationLastGet(), 3u);
  EXPECT_EQ(connection.TransportGet()->SendTimeoutLastGet(), 10000);

  ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
  EXPECT_EQ(common->DeviceIdentificationGet(), L"VIEWER-0001");
  EXPECT_EQ(common->DeviceNameGet(), L"Tablet 127.0.0.1:5000");
  // Letter case does not count in the comparison, but the port inside the name does: 5000 and 5001
  // are two different viewers.
  EXPECT_TRUE(connection.CoreGet()->IdentityCompare(L"viewer-0001", L"TABLET 127.0.0.1:5000"));
  EXPECT_FALSE(connection.CoreGet()->IdentityCompare(L"VIEWER-0001", L"Tablet 127.0.0.1:5001"));
  int32_t connectionType = -1, osType = -1;
  common->ConnectionInfoGet(connectionType, osType);
  // The connection was made with kind 4 and reports type 3; the services tests get type 0 from
  // kind 1.
  EXPECT_EQ(connectionType, 3);
  EXPECT_EQ(osType, 1);

  Send(connection, 10, {{0x08, 1}, {0x0C, 2}, {0x10, 3}, {0x14, 4}, {0x18, 5}});
  // The word at 0x10 decides what is reported. With 0x10004 the code 0x1F600 goes out and key 30
  // is dropped, with 0x10000 key 31 goes out without its word 7, and with 0x2 both words go out
  // together with the 2.
  Send(connection, 11, {{0x08, 30}, {0x0C, 0x1F600}, {0x10, 0x10004}});
  Send(connection, 11, {{0x08, 31}, {0x0C, 7}, {0x10, 0x10000}});
  Send(connection, 11, {{0x08, 32}, {0x0C, 8}, {0x10, 0x2}});
  // The word at 0x20 holds the contact count less one. Here 2 means three contacts, 8 in the next
  // message means nine, and 0xFFFFFFFF wraps round to zero.
  Send(connection, 12, {{0x08, 100}, {0x0C, 200}, {0x10, 1024}, {0x14, 768}, {0x18, 0x00010001}, {0x1C, 77},
                        {0x20, 2}, {0x24, 11}, {0x28, 12}, {0x2C, 13}, {0x30, 21}, {0x34, 22}, {0x38, 23}});
  Send(connection, 12, {{0x20, 8}});           // nine contacts: refused
  Send(connection, 12, {{0x20, 0xFFFFFFFF}});  // zero contacts: refused
  SmplHeader pen = L5TestMessageBuild(13, {{0x08, 2000}, {0x0C, 1500}});
  for (size_t i = 0; i < 5; ++i) pen.FloatSet(0x10 + 4 * i, 0.5f + static_cast<float>(i));
  // The four bytes are reported as 0 or 1: the 9 at 0x26 arrives as 1.
  pen.Bytes[0x24] = 1, pen.Bytes[0x25] = 0, pen.Bytes[0x26] = 9, pen.Bytes[0x27] = 1;
  ASSERT_TRUE(L5TestWriteHeader(connection.ViewerGet(), pen));
  // Replaces the fifth float, 4.5, by a value that is not a number. The whole message is refused
  // for it, so the pen count stays at one.
  pen.FloatSet(0x20, std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(L5TestWriteHeader(connection.ViewerGet(), pen));  // refused
  // A refused type leaves a trace line and the connection goes on: the messages sent after these
  // are still reported.
  for (uint32_t type : {2u, 3u, 4u, 5u, 14u, 200u}) Send(connection, type, {});
  Send(connection, 9, {{0x08, 90}});
  // State 1 pauses the stream and 2 resumes it. The repeated 1 and the unknown 7 are traced as
  // failures and change nothing, so one pause and one resume remain.
  Send(connection, 6, {{0x08, 1}});
  Send(connection, 6, {{0x08, 1}});  // same state again
  Send(connection, 6, {{0x08, 7}});
  Send(connection, 6, {{0x08, 2}});
  // A frame the viewer received, then its acknowledgement.
  desktop->FlowControlStart();
  L5TestPayload payload(std::vector<uint8_t>(100, 0x5A));
  ASSERT_TRUE(common->TransmitBufferSubmit(
      common->TransmitBufferFactoryGet()->CreateFrameUpdate(&payload, 8, 8, 32, nullptr, 4, 2, 80, 1, 0)));
  // The 128-byte header and the 100 payload bytes are read in one go, which takes the whole frame
  // off the socket.
  std::vector<uint8_t> frame(128 + 100);
  ASSERT_TRUE(L5TestRead(connection.ViewerGet(), frame.data(), frame.size()));
  EXPECT_EQ(frame[0], 2u);
  Send(connection, 7, {});
  Send(connection, 8, {{0x08, 2}});

  Call closed;
  ASSERT_TRUE(events.WaitFor("ConnectionClosedDesktop", &closed));
  // The first value is the kind of ending, the second its reason or code. Kind 0 is an error
  // message from the viewer with the reason it sent, here 2; failures on this side use kind 1 and
  // the connection-reset time-out kind 3.
  EXPECT_EQ(closed.values, (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(closed.service, static_cast<ItsviewServerCommServiceDesktop*>(desktop));

  Call call;
  ASSERT_TRUE(events.WaitFor("InputMouse", &call));
  EXPECT_EQ(call.values, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(call.service, common);
  // Matching on the start of the name gathers the different keyboard reports in one list, so their
  // order is checked along with their values.
  std::vector<std::vector<int64_t>> keys;
  for (const Call& c : events.CallsGet())
    if (c.name.rfind("InputKeyboard", 0) == 0) keys.push_back(c.values);
  EXPECT_EQ(keys, (std::vector<std::vector<int64_t>>{{0x1F600, 1}, {31, 0}, {32, 8, 2}}));
  EXPECT_EQ(events.CountGet("InputKeyboardHardware"), 1u);
  ASSERT_EQ(events.CountGet("InputTouch"), 1u);
  ASSERT_TRUE(events.WaitFor("InputTouch", &call));
  EXPECT_EQ(call.values,
            (std::vector<int64_t>{3, 100, 200, 0x00010001, 11, 12, 13, 21, 22, 23, 77, 1024, 768, 0}));
  ASSERT_EQ(events.CountGet("InputPen"), 1u);
  ASSERT_TRUE(events.WaitFor("InputPen", &call));
  EXPECT_EQ(call.values, (std::vector<int64_t>{1, 0, 1, 1, 2000, 1500}));
  EXPECT_EQ(call.floats, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f}));
  EXPECT_EQ(events.CountGet("DisplayRotationChanged"), 1u);
  // Reading the rotation also clears it: the first read gives 90 and the second -1.
  EXPECT_EQ(desktop->RotationGet(), 90);
  EXPECT_EQ(desktop->RotationGet(), -1);
  EXPECT_EQ(events.CountGet("DisplayStreamPaused"), 1u);
  EXPECT_EQ(events.CountGet("DisplayStreamResumed"), 1u);
  EXPECT_TRUE(m_Log.Contains("EVT_DISPLAY_SETTINGS failed! Previous state:1"));
  EXPECT_TRUE(m_Log.Contains("EVT_DISPLAY_SETTINGS failed! Invalid stream state:7"));
  for (const char* type : {"HeaderType:2 ", "HeaderType:3 ", "HeaderType:4 ", "HeaderType:5 ", "HeaderType:14 ",
                           "HeaderType:200 "})
    EXPECT_TRUE(m_Log.Contains(std::string("L5ThreadReceiver::Run failed! Invalid packet ") + type)) << type;
  EXPECT_TRUE(m_Log.Contains("EVT_INPUT_TOUCH failed! Invalid contact count:9"));
  EXPECT_TRUE(m_Log.Contains("EVT_INPUT_TOUCH failed! Invalid contact count:0"));
  EXPECT_TRUE(m_Log.Contains("EVT_INPUT_PEN failed!"));
  EXPECT_TRUE(m_Log.Contains("   PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_ERROR 23 VIEWER-0001 Reason:2"));
  EXPECT_TRUE(m_Log.Contains("   L5ThreadReceiver::Run IDENTIFIED VIEWER-0001 Tablet 127.0.0.1:5000 (Display)"));
  // The acknowledgement let the counted frame through.
  desktop->FlowControlWait();
  EXPECT_FALSE(m_Log.Contains("FlowControlFrameWait failed!"));
  connection.EngineRemove(desktop);
}

TEST_F(L5ReceiverTest, OlderViewerGetsNoSettingsMessage) {
  L5TestConnection connection;
  L5TestIdentification identification;
  identification.clientFlags = 0;
  // With client flags 0 the encoder is chosen by this legacy word and not by the newer compression
  // type.
  identification.compressionTypeLegacy = 3;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  Send(connection, 1, {{0x0C, 2}});  // viewer activity
  // The viewer goes without an error message, so the end is reported as lost and not as closed
  // with a reason.
  connection.ViewerClose();
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionLostDesktop"));
  EXPECT_TRUE(m_Log.Contains("   PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING Option:2 2 VIEWER-0001 (Display)"));
  connection.EngineRemove(desktop);
}

// A speaker, client type 3, may send none of the display messages, but its error message still
// ends the connection.
TEST_F(L5ReceiverTest, SpeakerViewerMaySendOnlyError) {
  L5TestConnection connection;
  ASSERT_TRUE(connection.CoreGet()->OperationStart());
  L5TestIdentification identification;
  identification.clientType = 3;
  const std::vector<uint8_t> bytes = identification.BytesBuild();
  ASSERT_TRUE(L5TestWrite(connection.ViewerGet(), bytes.data(), bytes.size()));
  Call identified;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionIdentifiedSpeaker", &identified));
  Send(connection, 10, {{0x08, 1}});
  Send(connection, 7, {});
  // Sent last, so that its closing report shows the two messages before it were dealt with. The
  // mouse count of zero is then conclusive.
  Send(connection, 8, {{0x08, 1}});
  Call closed;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedSpeaker", &closed));
  EXPECT_EQ(closed.values, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(connection.EventsGet().CountGet("InputMouse"), 0u);
  EXPECT_TRUE(m_Log.Contains("Invalid packet HeaderType:10 VIEWER-0001 (Speaker)"));
  // A speaker connection asks the transport for operation 4, where a display connection asks for
  // 3.
  EXPECT_EQ(connection.TransportGet()->ReservedOperationLastGet(), 4u);
  uint8_t byte;
  EXPECT_FALSE(L5TestRead(connection.ViewerGet(), &byte, 1, 0));  // no settings message, no ping
  connection.EngineRemove(static_cast<ItsviewServerCommServiceSpeaker*>(identified.service));
}

// The word at 0x04 announces how many payload bytes follow the header. The receiver has to consume
// exactly that many, even for a type that uses no payload, or it would take the next header from
// the wrong place.
TEST_F(L5ReceiverTest, AnnouncedPayloadsAreSkippedSoTheStreamStaysInStep) {
  L5TestConnection connection;
  L5TestIdentification identification;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  // Payloads that would read as messages if taken for headers: an ERROR that
  // ends the connection with reason 2, and mouse messages.
  const SmplHeader inner = L5TestMessageBuild(8, {{0x08, 2}});
  // The sizes are one message exactly, one message and 72 bytes, and 781 messages and 32 bytes.
  // They cover payloads that end on a message boundary and payloads that do not.
  for (const uint32_t size : {128u, 200u, 100000u}) {
    std::vector<uint8_t> payload(size);
    // Copies whole messages only; the bytes left over at the end stay zero.
    for (size_t offset = 0; offset + 128 <= size; offset += 128)
      std::copy(inner.Bytes, inner.Bytes + 128, payload.begin() + static_cast<ptrdiff_t>(offset));
    // The size also goes into the word at 0x08, which is reported as the first mouse value. The
    // list of moves below therefore tells which message arrived.
    const SmplHeader mouse = L5TestMessageBuild(10, {{0x04, size}, {0x08, size}});
    ASSERT_TRUE(L5TestWriteHeader(connection.ViewerGet(), mouse));
    ASSERT_TRUE(L5TestWrite(connection.ViewerGet(), payload.data(), payload.size()));
  }
  Send(connection, 5, {{0x04, 300}});  // a refused type is skipped whole too
  ASSERT_TRUE(L5TestWrite(connection.ViewerGet(), std::vector<uint8_t>(300, 0x08).data(), 300));
  Send(connection, 10, {{0x08, 7}});
  Send(connection, 8, {{0x08, 1}});
  Call closed;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedDesktop", &closed));
  // Reason 1 comes from the last message sent. Had a payload been read as a message, the
  // connection would have ended earlier with reason 2.
  EXPECT_EQ(closed.values, (std::vector<int64_t>{0, 1}));
  std::vector<int64_t> moves;
  for (const Call& call : connection.EventsGet().CallsGet())
    if (call.name == "InputMouse") moves.push_back(call.values[0]);
  EXPECT_EQ(moves, (std::vector<int64_t>{128, 200, 100000, 7}));
  EXPECT_TRUE(m_Log.Contains("L5ThreadReceiver::Run payload skipped! HeaderType:10 Count:100000 VIEWER-0001"));
  EXPECT_TRUE(m_Log.Contains("L5ThreadReceiver::Run payload skipped! HeaderType:5 Count:300 VIEWER-0001"));
  connection.EngineRemove(desktop);
}

TEST_F(L5ReceiverTest, SecondIdentificationIsAProtocolFailure) {
  L5TestConnection connection;
  L5TestIdentification identification;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  const std::vector<uint8_t> again = identification.BytesBuild();  // header and its 334-byte payload
  ASSERT_TRUE(L5TestWrite(connection.ViewerGet(), again.data(), again.size()));
  Call closed;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedDesktop", &closed));
  // Kind 1 marks a failure found on this side, with code 3 for the second identification.
  EXPECT_EQ(closed.values, (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(m_Log.Contains("Invalid packet - already identified (this should never happen). VIEWER-0001"));
  connection.EngineRemove(desktop);
}

// The viewer and the engine are told different numbers. Code 4 goes to the viewer as reason 3,
// while the closing report keeps the 4.
TEST_F(L5ReceiverTest, TransmitErrorSendsTheMappedReasonAndClosesWithTheCode) {
  L5TestConnection connection;
  L5TestIdentification identification;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  SmplHeader header;
  // The settings message is already in the socket and has to be read first, or the next read would
  // return it in place of the error.
  ASSERT_TRUE(L5TestRead(connection.ViewerGet(), header.Bytes, 128));  // DISPLAY_SETTINGS
  ASSERT_TRUE(desktop->CommonGet()->TransmitError(4));
  ASSERT_TRUE(L5TestRead(connection.ViewerGet(), header.Bytes, 128));
  EXPECT_EQ(header.HeaderTypeGet(), 8u);
  EXPECT_EQ(header.U32Get(0x08), 3u);
  // Reporting the error did not close the connection: a message of type 1 with zeros at 0x08 and
  // 0x0C still reaches the viewer afterwards.
  ASSERT_TRUE(desktop->CommonGet()->TransmitFragmentReset());
  ASSERT_TRUE(L5TestRead(connection.ViewerGet(), header.Bytes, 128));
  EXPECT_EQ(header.HeaderTypeGet(), 1u);
  EXPECT_EQ(header.U32Get(0x08), 0u);
  EXPECT_EQ(header.U32Get(0x0C), 0u);
  connection.ViewerClose();
  Call closed;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedDesktop", &closed));
  // The viewer closed its socket, which by itself would end as lost. The error noted before takes
  // precedence, so the end is reported as closed with kind 1 and code 4.
  EXPECT_EQ(closed.values, (std::vector<int64_t>{1, 4}));
  connection.EngineRemove(desktop);
}

TEST_F(L5ReceiverTest, EngineDisconnectEndsAsLost) {
  L5TestConnection connection;
  L5TestIdentification identification;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  desktop->CommonGet()->Disconnect(false);  // returns once the receiver has reported
  // The disconnect came back after the report was made, so the count can be read without waiting.
  EXPECT_EQ(connection.EventsGet().CountGet("ConnectionLostDesktop"), 1u);
  EXPECT_TRUE(L5TestWaitClosed(connection.ViewerGet()));
  connection.EngineRemove(desktop);
}

TEST_F(L5ReceiverTest, AConnectionEndingByItselfIsReportedAfterThePause) {
  L5TestConnection connection;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, L5TestIdentification());
  ASSERT_NE(desktop, nullptr);
  // Taken before the send. Taken after it, the receiver could already be in its pause and the
  // measured time could fall short of 2000 ms.
  const auto sent = std::chrono::steady_clock::now();
  Send(connection, 8, {{0x08, 2}});
  Call closed;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedDesktop", &closed));
  // How much later than the pause the report comes depends on the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2000));
  EXPECT_EQ(closed.values, (std::vector<int64_t>{0, 2}));
  connection.EngineRemove(desktop);
}

// Stops the connection once while the receiver waits for data and once while it waits out its
// pause. The pause follows an error from the viewer, so that end is still reported as closed, the
// other as lost.
TEST_F(L5ReceiverTest, AnEngineStopIsReportedAtOnce) {
  struct Case {
    const char* what;
    bool viewerLeft;  // the receiver is in its pause, else in its receive
    const char* report;
  };
  for (const Case& c : {Case{"receiving", false, "ConnectionLostDesktop"},
                        Case{"in the pause", true, "ConnectionClosedDesktop"}}) {
    L5TestConnection connection;
    L5CommServiceDesktop* desktop = DesktopIdentify(connection, L5TestIdentification());
    ASSERT_NE(desktop, nullptr) << c.what;
    Call identified;
    // The same recorded report is fetched again for its thread id: the receiver thread makes this
    // call, so the id names the thread to watch.
    ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionIdentifiedDesktop", &identified));
    const pid_t receiver = identified.threadId;
    if (c.viewerLeft) {
      Send(connection, 8, {{0x08, 2}});
      const L5CommunicationServiceCore* core = connection.CoreGet();
      const ThreadSyscallMatch onCore = ThreadFutexOn(core, sizeof *core);
      // The fourth argument of a futex wait is its time limit. A thread waiting for a lock in the
      // core has none there, so the test for it tells the pause from a lock wait.
      EXPECT_TRUE(ThreadBlockedAwait(receiver, [&](const ThreadSyscall& call) {
        return onCore(call) && call.arguments[3] != 0;  // a wait with a time limit
      })) << c.what;
    } else {
      EXPECT_TRUE(ThreadBlockedAwait(receiver, ThreadSyscallOn(connection.TransportGet()->SocketGet(), {SYS_recvfrom})))
          << c.what;
    }
    // The disconnect returns only after the report, so it runs in a thread of its own while this
    // one times the report.
    std::thread stop([&] { desktop->CommonGet()->Disconnect(false); });
    // Well within the two seconds of the pause.
    EXPECT_TRUE(connection.EventsGet().WaitFor(c.report, nullptr, std::chrono::milliseconds(1500))) << c.what;
    stop.join();
    connection.EngineRemove(desktop);
  }
}

namespace {

// Atomic because the test writes it while the timer reads it from another thread.
std::atomic<uint32_t> g_NowMs{0};

// The system's constants, but the connection-reset timer checks every few
// milliseconds on a clock that only the test moves.
class VirtualClockSettings : public PLSSettingsCommL5 {
 public:
  // With 5 ms in place of 15000 a check follows soon after the test has moved the clock.
  int32_t ConnectionTimerPeriodGet() override { return 5; }
  ClockMsGet ConnectionClockGet() override {
    return [] { return g_NowMs.load(); };
  }
};

// Waits until the timer has run a whole check on the clock as it is now.
bool TimerCheckAwait() {
  // A fresh capture leaves out the checks made before this call. A single line could belong to a
  // check that is still under way; the second one shows that the check before it has finished.
  const LogCapture log;
  return EventuallyTrue(
      [&] { return log.Lines("L5ThreadTimerConnectionReset::OnTimerExpiry TIMEOUT: PERIODIC").size() >= 2; },
      std::chrono::seconds(20));
}

}  // namespace

// A ping with option 1 does not count as activity, so the 45000 ms run from the identification.
// Option 2 at 40000 ms starts them again, which puts the time-out at 85000 ms.
TEST_F(L5ReceiverTest, APingWithOptionTwoKeepsTheViewerActiveOneWithOptionOneDoesNot) {
  struct Case {
    uint32_t option;
    uint32_t silentMs;  // from identification until the viewer counts as silent for 45 s
  };
  for (const Case& c : {Case{1, 45000}, Case{2, 40000 + 45000}}) {
    // Each round has its own capture, so the time-out line of the first round is not found in the
    // second.
    const LogCapture log;
    // The clock wraps 65536 ms after this value. The first time-out, at 45000 ms, lies before the
    // wrap and the second, at 85000 ms, lies behind it, where the clock reads 19464.
    g_NowMs = 0xFFFF0000;  // the time-out still counts right across the clock's wrap
    const uint32_t identifiedMs = g_NowMs;
    // Declared before the connection so that it is destroyed after it, as the connection is given
    // its address.
    VirtualClockSettings settings;
    L5TestConnection connection(1, false, &settings);
    L5TestIdentification identification;
    identification.featureFlags = 0x4;  // the viewer asks for the inactivity disconnect
    L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
    ASSERT_NE(desktop, nullptr) << c.option;
    g_NowMs = identifiedMs + 40000;
    Send(connection, 1, {{0x0C, c.option}});
    // Messages are handled in order: once the mouse is reported, so was the ping.
    Send(connection, 10, {{0x08, 1}});
    ASSERT_TRUE(connection.EventsGet().WaitFor("InputMouse")) << c.option;
    g_NowMs = identifiedMs + c.silentMs - 1;
    // Without a completed check at this time, the missing time-out line would prove nothing.
    ASSERT_TRUE(TimerCheckAwait()) << c.option;
    EXPECT_FALSE(log.Contains("TIMED OUT Disconnecting")) << c.option;
    // One millisecond later the time-out has to strike, so the limit itself already counts as
    // silence.
    g_NowMs = identifiedMs + c.silentMs;
    Call closed;
    ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedDesktop", &closed)) << c.option;
    EXPECT_EQ(closed.values, (std::vector<int64_t>{3, 0})) << c.option;
    connection.EngineRemove(desktop);
  }
}

TEST_F(L5ReceiverTest, ConnectionResetTimeOutEndsWithKindThree) {
  L5TestConnection connection;
  L5TestIdentification identification;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  desktop->CommonPartGet().Disconnect(true);  // what the timer does
  Call closed;
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedDesktop", &closed));
  // The timer's stop ends as closed with kind 3 and code 0, unlike the engine's stop, which ends
  // as lost.
  EXPECT_EQ(closed.values, (std::vector<int64_t>{3, 0}));
  connection.EngineRemove(desktop);
}

// Kind 1 reports the changed condition and kind 4 does not. The count is read directly after the
// call, so the report has to be made before CongestionReport returns.
TEST_F(L5ReceiverTest, CongestionIsReportedForNetworkConnectionsOnly) {
  for (uint32_t kind : {1u, 4u}) {
    L5TestConnection connection(kind);
    L5TestIdentification identification;
    L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
    ASSERT_NE(desktop, nullptr);
    desktop->CommonPartGet().CongestionReport();
    EXPECT_EQ(connection.EventsGet().CountGet("ConnectionConditionChange"), kind == 1 ? 1u : 0u);
    // Comes back after the end was reported. The congestion report that follows must leave the
    // count as it is for both kinds.
    desktop->CommonGet()->Disconnect(false);
    // Once the end is being reported no condition goes out any more.
    desktop->CommonPartGet().CongestionReport();
    EXPECT_EQ(connection.EventsGet().CountGet("ConnectionConditionChange"), kind == 1 ? 1u : 0u);
    connection.EngineRemove(desktop);
  }
}

// An identification can fail in two ways: its minor version 6 does not pass the validation, or it
// is valid and the engine turns it down. Both end as a connection that was not identified.
TEST_F(L5ReceiverTest, RefusedIdentificationEndsAsNeverIdentified) {
  for (bool engineRefuses : {false, true}) {
    L5TestConnection connection;
    connection.EventsGet().IdentifiedResultSet(!engineRefuses);
    ASSERT_TRUE(connection.CoreGet()->OperationStart());
    L5TestIdentification identification;
    if (!engineRefuses) identification.versionMinor = 6;
    const std::vector<uint8_t> bytes = identification.BytesBuild();
    ASSERT_TRUE(L5TestWrite(connection.ViewerGet(), bytes.data(), bytes.size()));
    Call disconnected;
    ASSERT_TRUE(connection.EventsGet().WaitFor("Disconnected", &disconnected));
    // The report names the core itself through its unidentified interface, as no display service
    // was handed over. The removal below is therefore the one for unidentified connections.
    EXPECT_EQ(disconnected.service, static_cast<ItsviewServerCommServiceUnidentified*>(connection.CoreGet()));
    EXPECT_EQ(connection.EventsGet().CountGet("ConnectionLostDesktop"), 0u);
    connection.EngineRemoveUnidentified();
  }
  // Looked up after the loop because the fixture's capture spans both rounds, one line from each.
  EXPECT_TRUE(m_Log.Contains("L5ThreadReceiver::Run failed! L5Protocol::PacketIdentificationValidate"));
  EXPECT_TRUE(m_Log.Contains("L5ThreadReceiver::Run failed! IndicateConnectionIdentified_ VIEWER-0001"));
}

TEST_F(L5ReceiverTest, StopOfAConnectionNeverIdentified) {
  L5TestConnection connection;
  ASSERT_TRUE(connection.CoreGet()->OperationStart());
  // The stop must find the receive blocked, so that it has to cancel it.
  EXPECT_TRUE(ThreadBlockedAwait(0, ThreadSyscallOn(connection.TransportGet()->SocketGet(), {SYS_recvfrom})));
  connection.CoreGet()->OperationStop(false);
  // The stop returns after the receiver has reported, so no wait is needed before counting.
  EXPECT_EQ(connection.EventsGet().CountGet("Disconnected"), 1u);
  connection.EngineRemoveUnidentified();
}

// Either side may win, so the end may be reported as lost or as closed. What must hold is that the
// two counts add up to one.
TEST_F(L5ReceiverTest, EngineAndTimerStoppingTogetherReportOnce) {
  L5TestConnection connection;
  L5TestIdentification identification;
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, identification);
  ASSERT_NE(desktop, nullptr);
  std::thread timer([&] { desktop->CommonPartGet().Disconnect(true); });
  desktop->CommonGet()->Disconnect(false);
  timer.join();
  const std::vector<std::string> ends{"ConnectionLostDesktop", "ConnectionClosedDesktop"};
  ASSERT_NE(connection.EventsGet().WaitForAny(ends), "");
  EXPECT_EQ(connection.EventsGet().CountGet(ends[0]) + connection.EventsGet().CountGet(ends[1]), 1u);
  connection.EngineRemove(desktop);
}

TEST_F(L5ReceiverTest, AConnectionThatFailsToStartReleasesItsTransport) {
  L5TestConnection connection;
  ASSERT_TRUE(connection.CoreGet()->OperationStart());
  // Its threads already run, so a second start fails: the transport goes with it.
  EXPECT_FALSE(connection.CoreGet()->OperationStart());
  EXPECT_TRUE(m_Log.Contains("L5CommunicationServiceCore::OperationStart failed! m_ThreadTransmitter.Start"));
  // The connection still exists here, so it was the failed start that released the transport and
  // not the removal.
  EXPECT_EQ(SocketPairTransport::LiveCountGet(), m_TransportsBefore);
  // The receiver from the first start loses its transport and reports its own end. The removal
  // waits for that report.
  ASSERT_TRUE(connection.EventsGet().WaitFor("Disconnected"));
  connection.EngineRemoveUnidentified();
}

namespace {

// Asked for its place by the receiver's start just before the receiver's
// thread is created, while the transmitter's thread already runs.
class PlaceAskedTransport : public SocketPairTransport {
 public:
  std::shared_ptr<ItsviewCommLayer4AdmissionPlace> AdmissionPlaceGet() override {
    // Runs in the thread that starts the receiver, so the start cannot go on until the callback
    // has returned.
    if (placeAsked) placeAsked();
    return SocketPairTransport::AdmissionPlaceGet();
  }
  std::function<void()> placeAsked;
};

// While it lives no thread can be created: every new thread would ask for a
// stack larger than the address space.
class ThreadCreationRefused {
 public:
  ThreadCreationRefused() {
    // Keeps the process-wide defaults so that the destructor can put them back. They apply to
    // threads created without attributes of their own.
    pthread_getattr_default_np(&m_Saved);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, SIZE_MAX / 2);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadCreationRefused() {
    pthread_setattr_default_np(&m_Saved);
    pthread_attr_destroy(&m_Saved);
  }
  // A copy would restore the defaults and destroy the saved attributes a second time.
  ThreadCreationRefused(const ThreadCreationRefused&) = delete;
  ThreadCreationRefused& operator=(const ThreadCreationRefused&) = delete;

 private:
  pthread_attr_t m_Saved;
};

}  // namespace

// Makes the start fail between its two threads: the transmitter is already sending and the
// receiver's thread cannot be created. The failed start has to stop the transmitter first and may
// release the transport only after that.
TEST_F(L5ReceiverTest, AReceiverThatFailsToStartLeavesTheTransportToTheTransmitterUntilItEnded) {
  auto* transport = new PlaceAskedTransport;
  int size = 4096;
  // A small receive buffer and the 8 MiB payload below make sure that the transmitter's send
  // blocks.
  setsockopt(transport->ViewerSocketGet(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  L5RecordingEvents events;
  auto* core = new L5CommunicationServiceCore(transport, u"127.0.0.1:5000", &events, &PLSSettingsCommL5::Instance());
  L5TransmitBufferFactory factory(0);
  L5TestPayload payload(std::vector<uint8_t>(8 << 20, 5));
  // Being optional, the refusal can begin inside the callback and be lifted right after the start,
  // before other code needs a thread.
  std::optional<ThreadCreationRefused> refused;
  transport->placeAsked = [&] {
    // Far more than the socket holds, and the viewer reads nothing: the
    // transmitter stays in its send until the stop cancels it on the transport.
    core->TransmitBufferSubmit(factory.CreateFrameUpdate(&payload, 2, 2, 8, nullptr, 4, 2, 80, 4, 0), 1);
    EXPECT_TRUE(ThreadBlockedAwait(0, ThreadSyscallOn(transport->SocketGet(), {SYS_sendto, SYS_sendmsg})));
    // Set only when the transmitter is seen blocked in its send. The receiver's thread is created
    // after the callback returns and is the one refused.
    refused.emplace();
  };
  EXPECT_FALSE(core->OperationStart());
  refused.reset();
  EXPECT_TRUE(m_Log.Contains("L5CommunicationServiceCore::OperationStart failed! m_ThreadReceiver.Start"));
  // No reference is left, so the transmitter has given up its buffer even though the frame was not
  // sent completely.
  EXPECT_EQ(payload.ReferencesGet(), 0);
  EXPECT_EQ(SocketPairTransport::LiveCountGet(), m_TransportsBefore);
  // The receiver thread did not run, so no end is reported and the test deletes the core itself.
  EXPECT_TRUE(events.CallsGet().empty());
  delete core;
}

namespace {

// A place among the connections not served yet, as the listener gives one.
class TestPlace : public ItsviewCommLayer4AdmissionPlace {
 public:
  // Only sets a flag and does not end the object. The tests can thus tell a place given back by
  // call from one let go with its last reference.
  void Release() override { m_Released = true; }
  bool ReleasedGet() const { return m_Released; }

 private:
  std::atomic<bool> m_Released{false};
};

}  // namespace

TEST_F(L5ReceiverTest, ADisplayViewerGivesItsPlaceBackOnceTheEngineListedIt) {
  L5TestConnection connection;
  auto place = std::make_shared<TestPlace>();
  // Set before the start, because the receiver's start asks the transport for the place.
  connection.TransportGet()->AdmissionPlaceSet(place);
  L5CommServiceDesktop* desktop = DesktopIdentify(connection, L5TestIdentification());
  ASSERT_NE(desktop, nullptr);
  // A message handled after the identification: the receiver is past it, and
  // the identification waits in the engine's queue.
  Send(connection, 6, {{0x08, 1}});
  ASSERT_TRUE(connection.EventsGet().WaitFor("DisplayStreamPaused"));
  EXPECT_FALSE(place->ReleasedGet());
  // What the engine does once the display is listed.
  desktop->CommonGet()->AdmissionPlaceRelease();
  EXPECT_TRUE(place->ReleasedGet());
  connection.EngineRemove(desktop);
}

// Follows the place through a weak pointer: it must outlive the report of the end or the stop, and
// be gone once the connection is removed.
TEST_F(L5ReceiverTest, OtherConnectionsKeepTheirPlaceUntilTheirThreadsHaveEnded) {
  struct Case {
    const char* what;
    void (*change)(L5TestIdentification&);
    const char* report;
  };
  const Case cases[] = {
      {"refused", [](L5TestIdentification& i) { i.versionMinor = 6; }, "Disconnected"},
      {"speaker", [](L5TestIdentification& i) { i.clientType = 3; }, "ConnectionIdentifiedSpeaker"},
  };
  for (const Case& c : cases) {
    L5TestConnection connection;
    auto place = std::make_shared<TestPlace>();
    connection.TransportGet()->AdmissionPlaceSet(place);
    const std::weak_ptr<TestPlace> watched = place;
    // Gives up the test's own reference, so that the pointer expires exactly when the connection
    // lets go of the place.
    place.reset();
    L5TestIdentification identification;
    c.change(identification);
    Start(connection, identification);
    Call call;
    ASSERT_TRUE(connection.EventsGet().WaitFor(c.report, &call)) << c.what;
    if (call.name == "Disconnected") {
      EXPECT_FALSE(watched.expired()) << c.what;
      connection.EngineRemoveUnidentified();
    } else {
      // The engine does not serve speakers: it stops the connection without
      // waiting (the transport goes), and the receiver ends on its own.
      auto* speaker = static_cast<ItsviewServerCommServiceSpeaker*>(call.service);
      speaker->CommonGet()->Disconnect(true);
      // The transport is already gone here, so the place must be held by something other than the
      // transport.
      EXPECT_FALSE(watched.expired()) << c.what;
      ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionClosedSpeaker")) << c.what;
      connection.EngineRemove(speaker);
    }
    // The removal has to wait for the threads to end, or the place could still be held at this
    // point.
    EXPECT_TRUE(watched.expired()) << c.what;
  }
}

TEST_F(L5ReceiverTest, ARefusedIdentificationIsReportedWithoutThePause) {
  L5TestConnection connection;
  L5TestIdentification identification;
  // This minor version does not pass the validation, so the connection ends without being
  // identified.
  identification.versionMinor = 6;
  Start(connection, identification);
  // Well within the two seconds that an identified connection's end waits.
  EXPECT_TRUE(connection.EventsGet().WaitFor("Disconnected", nullptr, std::chrono::milliseconds(1500)));
  connection.EngineRemoveUnidentified();
}

TEST_F(L5ReceiverTest, AStopWaitingForTheReceiveLockSleeps) {
  L5TestConnection connection;
  // Keeps the engine's answer back, which leaves the receiver inside its identified report.
  connection.EventsGet().IdentifiedHoldSet(true);
  Start(connection, L5TestIdentification());
  Call identified;
  // The receiver now holds its receive lock until the engine answers.
  ASSERT_TRUE(connection.EventsGet().WaitFor("ConnectionIdentifiedDesktop", &identified));
  std::atomic<pid_t> stopper{0};
  std::thread stop([&] {
    stopper = ThreadIdGet();
    connection.CoreGet()->OperationStop(false);
  });
  const L5CommunicationServiceCore* core = connection.CoreGet();
  // A stop that spun on the lock would not be found asleep. The address range limits the match to
  // a lock inside the core.
  EXPECT_TRUE(ThreadBlockedAwait(stopper, ThreadLockWaitOn(core, sizeof *core)));
  // Must come before the join: the stop waits for the lock, and the receiver keeps it until it has
  // its answer.
  connection.EventsGet().IdentifiedHoldSet(false);
  stop.join();
  connection.EngineRemove(static_cast<ItsviewServerCommServiceDesktop*>(identified.service));
}
