/*
 * Checks how SECommunicationEvents turns calls about viewers' connections and input into commands
 * for the main loop, and what it does when the loop refuses them. With a running loop, a call is
 * posted through CommandSubmit, carried out on the loop and noted by the fakes in m_Log, so a test
 * calls Sync before it reads that log. After LoopStop, or with RefusingLoop, CommandSubmit returns
 * false; the adapter then logs a line naming the operation and returns false where it has a
 * result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "LogCapture.h"
#include "Eventually.h"
#include "MainLoopHarness.h"
#include "SECommunicationEvents.h"
#include "SEUtil.h"

namespace {

using Lines = std::vector<std::string>;

class CommunicationEvents : public MainLoopHarness {
 protected:
  // The handler belongs to the harness base, which is built first and destroyed last, so the
  // pointer holds for the adapter's whole life.
  SECommunicationEvents m_Adapter{&m_Handler};
};

TEST_F(CommunicationEvents, InputBecomesCommandsWithCopiedPayloads) {
  LoopStart();
  // The loop must know the display before input for it arrives. Listing it adds no line to m_Log,
  // or the whole-list comparison below would fail.
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  m_Adapter.InputMouse(&common, -3, 4, 120, 1, 9);
  // The record is laid out differently from the arguments: the size 1024x768 moves ahead of the
  // position, and the four flags come out as 1010 in the order given.
  m_Adapter.InputPen(&common, true, false, true, false, 1.5f, 2.5f, 10, -20, 0.75f, 1024, 768);
  // One key press makes three entries: Verify, then the scan code lookup, then the send.
  m_Adapter.InputKeyboardHardware(&common, 30, 31, 16);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"MouseInputSend(-3,4,120,1,9)",
                                  "PenInputSend(dev-1,1024,768,1.5,2.5,10,-20,0.75,1010,section)",
                                  "Verify(1,0,0)", "ScanCodeGet(30,31,0,1,16)", "KeyboardInputSend(30,0,16,1)"}));
}

TEST_F(CommunicationEvents, TouchRecordHoldsExactlyCountContacts) {
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  // Three words per contact. The first contact travels as plain arguments, so count 3 takes only
  // six words from here; the last three, 31, 32 and 0x40001, are bait that must not show up in the
  // record.
  const uint32_t further[] = {11, 12, 0x20001, 21, 22, 0x30001, 31, 32, 0x40001};
  // With count 1 there are no further contacts, so the pointer may be null.
  m_Adapter.InputTouch(&common, 1, 1, 2, 0x10001, nullptr, 500, 800, 600, 1);
  m_Adapter.InputTouch(&common, 3, 1, 2, 0x10001, further, 501, 800, 600, 0);
  Sync();
  EXPECT_EQ(m_Log.Matching("TouchInputSend"),
            Lines({"TouchInputSend(dev-1,emulate=1,count=1,1:2:65537,500,800,600,section)",
                   "TouchInputSend(dev-1,emulate=0,count=3,1:2:65537|11:12:131073|21:22:196609,501,800,600,section)"}));
}

TEST_F(CommunicationEvents, SoftwareKeysChooseUnicodeOrScanCode) {
  LoopStart();
  FakeCommon& common = DisplayListed(L"dev-1")->m_Common;
  // Key 44 maps to 0x2C, which is 44 as well, so only the second number in the log tells the two
  // ways apart: 4 for the Unicode character 0x263A (9786), 8 for the scan code.
  m_World.m_ScanCodes[44] = 0x2C;
  m_Adapter.InputKeyboardSoftware(&common, 0x263A, true);
  m_Adapter.InputKeyboardSoftware(&common, 44, false);
  Sync();
  // Typed on the soft-key thread.
  EXPECT_TRUE(EventuallyTrue([&] { return m_Log.Matching("SoftKey").size() >= 2; }));
  EXPECT_EQ(m_Log.Matching("SoftKey"), Lines({"SoftKey(9786,4)", "SoftKey(44,8)"}));
}

TEST_F(CommunicationEvents, ConnectionLifecycleReports) {
  LoopStart();
  // Made with new because an accepted service passes to the loop, which deletes it; the destructor
  // lines in the expected list prove that. The same holds for the desktop below.
  auto* core = new FakeUnidentified(m_Log, L"dev-1", L"Viewer 127.0.0.1:5000");
  EXPECT_TRUE(m_Adapter.ConnectedUnidentified(core));
  auto* desktop = new FakeDesktop(m_Log, L"dev-1");
  EXPECT_TRUE(m_Adapter.ConnectionIdentified(desktop));
  // From here to ProtocolError the calls add nothing to m_Log; the test shows that they leave the
  // connection standing.
  m_Adapter.DisplayStreamPaused(desktop);
  m_Adapter.DisplayStreamResumed(desktop);
  m_Adapter.ConnectionConditionChange(desktop->CommonGet(), 0);
  m_Adapter.ProtocolError();
  // The loop deletes the desktop while handling this, so nothing after it may use the pointer.
  m_Adapter.ConnectionLost(desktop);
  Sync();
  // The full list pins the order: the display is inserted before the unidentified service goes,
  // and removed before its desktop is deleted. Dropped still carries the viewer's name although
  // both services are gone by then.
  EXPECT_EQ(m_Log.Lines(),
            Lines({"UnidentifiedInsert(dev-1)", "Count(1,1,1)", "PlugMissingDisplayAdapter(7,8,Adapter,1)",
                   "DisplayInsert(dev-1,0)", "~Unidentified(dev-1)", "SectionAttach(dev-1,dev-1)",
                   "PlugMissingDisplayMonitor(dev-1,events)", "PlugMissingInput()",
                   "Established(dev-1,Viewer 127.0.0.1:5000)", "DisplayRemove(dev-1)", "~Desktop(dev-1)",
                   "SectionDetach(dev-1)", "ExpiryStartDisplayMonitor(dev-1,0)", "ExpiryStartInput(0)",
                   "Dropped(dev-1,Viewer 127.0.0.1:5000,2,0)"}));
}

TEST_F(CommunicationEvents, RefusedAfterStopFreeWhatTheyMade) {
  LoopStart();
  // Once the loop has ended, every submission is refused.
  LoopStop();
  LogCapture log;
  // These services are locals: a refused call must leave them to its caller, and a delete by the
  // adapter would hit the stack.
  FakeDesktop desktop(m_Log, L"dev-1");
  FakeSpeaker speaker(m_Log, L"spk-1");
  FakeUnidentified core(m_Log, L"u", L"n");
  FakeCommon& common = desktop.m_Common;
  const uint32_t further[] = {1, 2, 3};
  EXPECT_FALSE(m_Adapter.ConnectedUnidentified(&core));
  EXPECT_FALSE(m_Adapter.Disconnected(&core));
  EXPECT_FALSE(m_Adapter.ConnectionIdentified(&desktop));
  EXPECT_FALSE(m_Adapter.ConnectionIdentified(&speaker));
  m_Adapter.ConnectionClosed(&desktop, 1, 3);
  m_Adapter.ConnectionClosed(&speaker, 1, 3);
  m_Adapter.ConnectionLost(&speaker);
  m_Adapter.DisplayRotationChanged(&desktop);
  m_Adapter.InputMouse(&common, 1, 2, 3, 4, 5);
  m_Adapter.InputKeyboardHardware(&common, 1, 2, 3);
  m_Adapter.InputKeyboardSoftware(&common, 65, true);
  // Count 2 needs one further contact, which is exactly the three words in the array.
  m_Adapter.InputTouch(&common, 2, 1, 2, 3, further, 0, 10, 10, 0);
  m_Adapter.InputPen(&common, true, true, true, true, 0, 0, 0, 0, 0, 10, 10);
  // The desktop's ConnectionClosed is called above too, but its line is looked for in the table
  // test further down.
  for (const char* line : {"SECommunicationEvents::ConnectedUnidentified m_ThreadMainEventHandler.CommandSubmit failed!",
                           "SECommunicationEvents::Disconnected m_ThreadMainEventHandler.CommandSubmit failed!",
                           "SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed! dev-1",
                           "SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed! spk-1",
                           "SECommunicationEvents::ConnectionClosed m_ThreadMainEventHandler.CommandSubmit failed! spk-1",
                           "SECommunicationEvents::ConnectionLost m_ThreadMainEventHandler.CommandSubmit failed! spk-1",
                           "SECommunicationEvents::DisplayRotationChanged failed! dev-1",
                           "SECommunicationEvents::InputMouse failed!", "SECommunicationEvents::InputKeyboardHardware failed!",
                           "SECommunicationEvents::InputKeyboardSoftware failed!", "SECommunicationEvents::InputTouch failed!",
                           "SECommunicationEvents::InputPen failed!"})
    EXPECT_TRUE(log.Contains(line)) << line;
}

// A loop that is never started: it notes the codes posted and refuses every
// submission from the given one on, as a loop does once asked to exit. For
// operations that post no payload.
class RefusingLoop : public SEThreadMainEventHandler {
 public:
  explicit RefusingLoop(int refuseFrom) : SEThreadMainEventHandler(nullptr), m_RefuseFrom(refuseFrom) {}
  bool CommandSubmit(int32_t code, void*, int32_t, int32_t, void*, uint64_t, const std::wstring&) override {
    // Counting starts at 1, so 1 refuses everything and 2 lets a single posting through. The count
    // also grows on refusals, so the loop never accepts again.
    if (++m_Submissions >= m_RefuseFrom) return false;
    posted.push_back(code);
    return true;
  }
  // Holds accepted codes only; a refused one leaves no trace here.
  std::vector<int32_t> posted;

 private:
  const int m_RefuseFrom;
  int m_Submissions = 0;
};

TEST(CommunicationEventsRefused, EachOperationReportsItsRefusal) {
  CallLog calls;
  // One desktop and one speaker serve all cases: no loop runs here, so nothing takes them over or
  // deletes them.
  FakeDesktop desktop(calls, L"dev-1");
  FakeSpeaker speaker(calls, L"spk-1");
  using Call = std::function<std::optional<bool>(SECommunicationEvents&)>;
  // The call returns an optional so that operations with and without a result fit one table: a
  // bool converts by itself, the others return an empty optional, matched by {} in the result
  // column.
  struct Case {
    const char* operation;
    int refuseFrom;  // 2: the exit is requested between the two postings of an identification
    Call call;
    std::optional<bool> result;  // none for operations without one
    // {} means that nothing got through, {0} that one posting with code 0 did. An identification
    // posts twice, so when only its second posting is refused it has already posted code 0 and
    // must still return false.
    std::vector<int32_t> posted;
    std::string line;
  };
  const Case cases[] = {
      {"ConnectionIdentified desktop", 1, [&](auto& a) { return a.ConnectionIdentified(&desktop); }, false, {},
       "SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed! dev-1"},
      {"ConnectionIdentified desktop", 2, [&](auto& a) { return a.ConnectionIdentified(&desktop); }, false, {0},
       "SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed! dev-1"},
      {"ConnectionIdentified speaker", 2, [&](auto& a) { return a.ConnectionIdentified(&speaker); }, false, {0},
       "SECommunicationEvents::ConnectionIdentified m_ThreadMainEventHandler.CommandSubmit failed! spk-1"},
      {"ProtocolError", 1, [](auto& a) { a.ProtocolError(); return std::optional<bool>(); }, {}, {},
       "SECommunicationEvents::ProtocolError m_ThreadMainEventHandler.CommandSubmit failed!"},
      {"ConnectionConditionChange", 1,
       [&](auto& a) { a.ConnectionConditionChange(desktop.CommonGet(), 1); return std::optional<bool>(); }, {}, {},
       "SECommunicationEvents::ConnectionConditionChange m_ThreadMainEventHandler.CommandSubmit failed!"},
      {"DisplayStreamPaused", 1, [&](auto& a) { a.DisplayStreamPaused(&desktop); return std::optional<bool>(); }, {},
       {}, "SECommunicationEvents::DisplayStreamPaused m_ThreadMainEventHandler.CommandSubmit failed!"},
      {"DisplayStreamResumed", 1, [&](auto& a) { a.DisplayStreamResumed(&desktop); return std::optional<bool>(); },
       {}, {}, "SECommunicationEvents::DisplayStreamResumed m_ThreadMainEventHandler.CommandSubmit failed!"},
      {"ConnectionClosed desktop", 1,
       [&](auto& a) { a.ConnectionClosed(&desktop, 1, 3); return std::optional<bool>(); }, {}, {},
       "SECommunicationEvents::ConnectionClosed m_ThreadMainEventHandler.CommandSubmit failed! dev-1"},
      {"ConnectionLost desktop", 1, [&](auto& a) { a.ConnectionLost(&desktop); return std::optional<bool>(); }, {},
       {}, "SECommunicationEvents::ConnectionLost m_ThreadMainEventHandler.CommandSubmit failed! dev-1"},
  };
  SEUtilDebugLevelSet(1, 0, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + ", refused from submission " + std::to_string(c.refuseFrom));
    // A new loop for each case, because its submission count must start again from zero.
    RefusingLoop loop(c.refuseFrom);
    SECommunicationEvents adapter(&loop);
    // Also made per case, so that a line from an earlier case cannot satisfy this one; several
    // cases expect the same text.
    LogCapture log;
    EXPECT_EQ(c.call(adapter), c.result);
    EXPECT_EQ(loop.posted, c.posted);
    // Exactly one line, even for an identification whose two postings would both be refused.
    EXPECT_EQ(log.Lines(c.line).size(), 1u);
  }
  SEUtilDebugLevelSet(0, 0, nullptr);
}

TEST_F(CommunicationEvents, DeviceVisibilityReportsReachTheLoop) {
  LoopStart();
  DisplayListed(L"dev-1");
  m_DeviceEvents.OnVisibility(L"dev-1", true, false);
  Sync();
  EXPECT_EQ(m_Log.Lines(), Lines({"Visibility(dev-1,1,0,0)"}));
  LoopStop();
  LogCapture log;
  m_DeviceEvents.OnVisibility(L"dev-1", true, true);
  // An unplugged device posts one command for touch and one for pen. Both refusals are logged, so
  // the first does not keep the second from being tried.
  m_DeviceEvents.OnUnplugged(L"dev-1");
  EXPECT_TRUE(log.Contains("SEDeviceEvents::OnVisibility failed! m_ThreadMainEventHandler.CommandSubmit"));
  EXPECT_TRUE(log.Contains("SEDeviceEvents::OnUnplugged failed! m_ThreadMainEventHandler.CommandSubmit (touch)"));
  EXPECT_TRUE(log.Contains("SEDeviceEvents::OnUnplugged failed! m_ThreadMainEventHandler.CommandSubmit (pen)"));
}

}  // namespace
