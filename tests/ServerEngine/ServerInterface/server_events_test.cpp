/*
 * Sends engine events through SIServerEvents and checks what comes out: console callbacks, log
 * lines, key presses and connector calls. The callbacks, the key poster, the input injector and
 * the connectors are installed through setters that outlast a test, so the fakes are put in before
 * use and taken out again afterwards. The callbacks append text to g_Calls, while the recording
 * classes keep lists of their own, and the tests compare those records with the expected ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFakes.h"
#include "ISIConnectors.h"
#include "ISIKeyEventPoster.h"
#include "LogCapture.h"
#include "PLUPList.h"
#include "PlatformInputRecorder.h"
#include "SIServerEvents.h"

namespace {

// Global because the callbacks are plain functions without a context argument; the fixture empties
// it before each test.
std::vector<std::string> g_Calls;

void Connected(const char* id, const char* description) {
  g_Calls.push_back(std::string("connected ") + id + " | " + description);
}
void Disconnected(const char* id, const char* description, int32_t reason) {
  g_Calls.push_back(std::string("disconnected ") + id + " | " + description + " | " + std::to_string(reason));
}
void Rotated() { g_Calls.push_back("rotation"); }
void Bubble(int32_t code) { g_Calls.push_back("bubble " + std::to_string(code)); }

struct KeyPress {
  uint16_t keyCode;
  std::u16string text;
  uint32_t pause;
  bool operator==(const KeyPress&) const = default;
};

class RecordingPoster : public ISIKeyEventPoster {
 public:
  SIKeyPressResult KeyPress(uint16_t keyCode, const std::u16string& text, uint32_t pause) override {
    m_Presses.push_back({keyCode, text, pause});
    return m_Result;
  }
  std::vector<::KeyPress> m_Presses;
  // Returned for each press, so a test can play a poster that fails; the press is recorded even
  // then.
  SIKeyPressResult m_Result = SIKeyPressResult::Posted;
};

class ServerEvents : public ::testing::Test {
 protected:
  ServerEvents() {
    EngineTestPreferencesIsolate();
    g_Calls.clear();
    Events().CallbacksSet(nullptr, 0, Connected, Disconnected, Rotated, Bubble, 0);
    SIKeyEventPosterSet(&m_Poster);
  }
  // The events object outlives the fixture, so no pointer to m_Poster may stay behind once the
  // fixture is destroyed.
  ~ServerEvents() override {
    Events().CallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
    SIKeyEventPosterSet(nullptr);
  }
  static SIServerEvents& Events() { return SIServerEventsGet(); }
  RecordingPoster m_Poster;
};

TEST_F(ServerEvents, ConnectionEventsReachTheConsoleInUtf8) {
  // U+1F600 takes the four UTF-8 bytes F0 9F 98 80 and must come out whole, even where wchar_t
  // holds it as two units.
  Events().OnEvtConnectionEstablished(L"dev-\u00e9\U0001F600", L"Tablet 10.0.0.2:5000");
  // Null strings must reach the callback as empty text, since Connected builds a std::string from
  // them and cannot take a null pointer.
  Events().OnEvtConnectionEstablished(nullptr, nullptr);
  // Of the two numbers only the last, 4, reaches the console as the reason.
  Events().OnEvtConnectionDropped(L"dev-1", L"Tablet", 3, 4);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"connected dev-\xc3\xa9\xf0\x9f\x98\x80 | Tablet 10.0.0.2:5000",
                                               "connected  | ", "disconnected dev-1 | Tablet | 4"}));
}

TEST_F(ServerEvents, MissingCallbacksAreLoggedOrIgnored) {
  // Removes the callbacks the fixture installed. Connection events then log a failure, while
  // rotation and bubble just leave their trace line.
  Events().CallbacksSet(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  LogCapture log;
  Events().OnEvtConnectionEstablished(L"a", L"b");
  Events().OnEvtConnectionDropped(L"a", L"b", 2, 0);
  Events().OnEvtDeviceDisplayRotation(259, 0, 90);
  Events().OnEvtGuiBubble(3);
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtConnectionEstablished failed! NULL callback function"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtConnectionDropped failed! NULL callback function"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtDeviceDisplayRotation Rotation: 90"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtGuiBubble Bubble: 3"));
}

TEST_F(ServerEvents, RotationBubbleAndVisibility) {
  LogCapture log;
  Events().OnEvtDeviceDisplayRotation(259, 0, 180);
  Events().OnEvtGuiBubble(7);
  Events().OnEvtDeviceDisplayVisibility(L"dev-1", L"Tablet", true, 0, true);
  Events().OnEvtConnectionProtocolNative(L"dev-1", L"Tablet", TSVIEW_CONNECTION_CONDITION_CONGESTION);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"rotation", "bubble 7"}));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtDeviceDisplayVisibility dev-1  Tablet  Visible: 1"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtConnectionProtocolNative TSVIEW_CONNECTION_CONDITION_CONGESTION dev-1  Tablet"));
}

// What a viewer repeated and the console did not hear of is told in the
// trace only, with the viewer and the count.
TEST_F(ServerEvents, RepeatsHeldBackAreTracedOnly) {
  LogCapture log;
  Events().OnEvtGuiBubbleHeldBack(L"dev-1", 255, 1549999);
  Events().OnEvtDeviceDisplayRotationHeldBack(L"dev-2", 7);
  Events().OnEvtGuiBubbleHeldBack(nullptr, 5, 1);
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtGuiBubbleHeldBack Bubble: 255 Count: 1549999 dev-1"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtDeviceDisplayRotationHeldBack Count: 7 dev-2"));
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtGuiBubbleHeldBack Bubble: 5 Count: 1"));
}

TEST_F(ServerEvents, KeyboardPolicy) {
  struct Case {
    int32_t os, connection;
    bool encrypted, allowed;
  };
  // In these cases a refusal needs three things together: OS 3 or 4, connection 0 and no
  // encryption. Changing one of them, as in {1, 0, false}, {3, 1, false} or {3, 0, true}, lets the
  // keyboard through.
  for (const Case& c : {Case{3, 0, false, false}, Case{4, 0, false, false}, Case{1, 0, false, true},
                        Case{3, 1, false, true}, Case{3, 2, false, true}, Case{3, 3, false, true},
                        Case{3, 0, true, true}}) {
    g_Calls.clear();
    LogCapture log;
    EXPECT_EQ(Events().OnEvtVerificationInputKeyboard(c.os, c.connection, c.encrypted), c.allowed)
        << c.os << " " << c.connection << " " << c.encrypted;
    // A refusal tells the user through exactly one bubble, code 255, and an allowed keyboard
    // raises none. The count is per case because g_Calls is emptied at the top of the loop.
    EXPECT_EQ(g_Calls.size(), c.allowed ? 0u : 1u);
    if (!c.allowed) {
      EXPECT_EQ(g_Calls[0], "bubble 255");
      EXPECT_TRUE(log.Contains("SIConnectionListener::OnEvtVerificationInputKeyboard failed! CommProtocol:0 OS:" +
                               std::to_string(c.os) + " Encryption:0"));
    }
  }
  // The line shows the encryption setting as it reads now.
  ASSERT_TRUE(PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 1));
  LogCapture log;
  // The argument still says unencrypted, so the keyboard is refused although the preference is now
  // 1: the decision follows the argument, while the log line shows the preference.
  EXPECT_FALSE(Events().OnEvtVerificationInputKeyboard(3, 0, false));
  EXPECT_TRUE(log.Contains("CommProtocol:0 OS:3 Encryption:1"));
  PLUPList::GetInstance().UIntSet(L"EncryptionSslEnable", 0);
}

TEST_F(ServerEvents, SoftKeysChooseKeyAndText) {
  struct Case {
    int32_t code;
    uint32_t flags;
    ::KeyPress expected;
  };
  // With flag 4 the code is a character: it becomes text with key code 0, except for control
  // characters such as 13 and 10, which both give key 36 without text. 0x110000 lies past the last
  // code point, U+10FFFF, and gives no text. With flag 8 the code is mapped to a key: 59 gives
  // 122, 100 stays 100, and 53 with the extra flag 1 gives 75. With neither flag, key 0 is still
  // posted without text.
  const Case cases[] = {
      {65, 4, {0, u"A", 25000}},
      {0x1F600, 4, {0, u"\U0001F600", 25000}},
      {0x110000, 4, {0, u"", 25000}},
      {0xD83D, 4, {0, u"\uFFFD", 25000}},  // a lone half cannot be typed
      {13, 4, {36, u"", 25000}},
      {10, 4, {36, u"", 25000}},
      {8, 4, {51, u"", 25000}},
      {9, 4, {48, u"", 25000}},
      {27, 4, {53, u"", 25000}},
      {30, 8, {0, u"", 25000}},
      {59, 8, {122, u"", 25000}},
      {53, 8 | 1, {75, u"", 25000}},
      {100, 8, {100, u"", 25000}},
      {65, 0, {0, u"", 25000}},
  };
  for (const Case& c : cases) Events().OnEvtDeviceKeyboardSoftKey(c.code, c.flags);
  ASSERT_EQ(m_Poster.m_Presses.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(m_Poster.m_Presses[i], cases[i].expected) << "case " << i;
}

TEST_F(ServerEvents, SoftKeyWithoutEventSourceIsDropped) {
  LogCapture log;
  m_Poster.m_Result = SIKeyPressResult::SourceFailed;
  Events().OnEvtDeviceKeyboardSoftKey(65, 4);
  m_Poster.m_Result = SIKeyPressResult::EventsFailed;
  Events().OnEvtDeviceKeyboardSoftKey(66, 4);
  // Both results drop the key, but only SourceFailed logs this line, hence one line for two keys.
  EXPECT_EQ(log.Lines("IServerEvents::OnEvtDeviceKeyboardSoftKey failed! CGEventSourceCreate").size(), 1u);
}

class DesktopSoftKeys : public ServerEvents {
 protected:
  DesktopSoftKeys() {
    // The base constructor has already installed m_Poster; clearing it sends the keys on to the
    // platform's input injector, where the recorder takes them.
    SIKeyEventPosterSet(nullptr);  // the desktop's input events
    platform::InputInjectorSet(&m_Recorder);
  }
  // Runs before m_Recorder is destroyed, so the injector does not keep pointing at a dead
  // recorder.
  ~DesktopSoftKeys() override { platform::InputInjectorSet(nullptr); }
  platform::InputRecorder m_Recorder;
};

TEST_F(DesktopSoftKeys, KeyDownWithTextThenKeyUpAtTheHidTap) {
  Events().OnEvtDeviceKeyboardSoftKey(0x1F600, 4);
  Events().OnEvtDeviceKeyboardSoftKey(13, 4);
  const auto events = m_Recorder.Events();
  ASSERT_EQ(events.size(), 4u);
  const platform::InputEventType expected[] = {platform::InputEventType::KeyDown, platform::InputEventType::KeyUp,
                                               platform::InputEventType::KeyDown, platform::InputEventType::KeyUp};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].tap, platform::InputTap::Hid);
    EXPECT_EQ(events[i].event.type, expected[i]);
  }
  EXPECT_EQ(events[0].event.keyCode, 0);
  // U+1F600 needs two UTF-16 units, D83D and DE00, so the length is 2. Index 1 below is the key-up
  // event, which has to carry the text too.
  EXPECT_EQ(events[0].event.textLength, 2u);
  EXPECT_EQ(events[1].event.text[0], u'\xD83D');
  EXPECT_EQ(events[1].event.text[1], u'\xDE00');
  EXPECT_EQ(events[2].event.keyCode, 36);
  EXPECT_EQ(events[2].event.textLength, 0u);
}

TEST_F(DesktopSoftKeys, NoEventSystemDropsTheKey) {
  m_Recorder.AvailableSet(false);
  LogCapture log;
  Events().OnEvtDeviceKeyboardSoftKey(65, 4);
  EXPECT_TRUE(m_Recorder.Events().empty());
  EXPECT_TRUE(log.Contains("IServerEvents::OnEvtDeviceKeyboardSoftKey failed! CGEventSourceCreate"));
}

class RecordingConnectors : public ISIConnectors {
 public:
  // Success is tied to m_Bubble: zero means enabled, and another value is a failure with a bubble
  // to show. The events pointer is recorded only as present or absent.
  bool OnConnectorsEnable(bool resumed, ItsviewServerCommunicationEvents* events, int32_t& bubble) override {
    m_Calls.push_back("enable " + std::to_string(resumed) + (events ? " events" : " none"));
    bubble = m_Bubble;
    return m_Bubble == 0;
  }
  void OnConnectorsDisable(bool suspended) override { m_Calls.push_back("disable " + std::to_string(suspended)); }
  std::vector<std::string> m_Calls;
  int32_t m_Bubble = 0;  // a failure to report
};

TEST_F(ServerEvents, ConnectorsAreHandedTheCommunicationEvents) {
  LogCapture log;
  EXPECT_FALSE(Events().OnConnectorsEnable(false));  // no network layer
  Events().OnConnectorsDisable(false);
  EXPECT_TRUE(log.Contains("SIServerEvents::OnConnectorsEnable failed!"));
  RecordingConnectors connectors;
  SIConnectorsSet(&connectors);
  EXPECT_TRUE(Events().OnConnectorsEnable(true));
  Events().OnConnectorsDisable(true);
  // Taken out before the local connectors object goes out of scope, so that no pointer to it
  // remains installed.
  SIConnectorsSet(nullptr);
  EXPECT_EQ(connectors.m_Calls, (std::vector<std::string>{"enable 1 none", "disable 1"}));
}

}  // namespace

TEST_F(ServerEvents, AConnectorFailureTheUserMustSeeBecomesABubble) {
  RecordingConnectors connectors;
  connectors.m_Bubble = SE_GUI_BUBBLE_ENCRYPTION_UNAVAILABLE;
  SIConnectorsSet(&connectors);
  LogCapture log;
  // The code the connectors hand back is passed on as a normal bubble event, so it reaches both
  // the callback and the log, here as 13.
  EXPECT_FALSE(Events().OnConnectorsEnable(false));
  SIConnectorsSet(nullptr);
  EXPECT_EQ(g_Calls, std::vector<std::string>{"bubble 13"});
  EXPECT_TRUE(log.Contains("SIServerEvents::OnEvtGuiBubble Bubble: 13"));
}
