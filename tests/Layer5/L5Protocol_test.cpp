/*
 * Builds the server's messages through L5TransmitBufferFactory and compares their headers byte for
 * byte with an expected one, then checks the translation of codes, the refusals and the trace
 * output. A factory is made for one client type, which decides what it will build. The buffer it
 * returns offers the 128-byte header as fragment 0 and, for frames and audio, the payload as
 * fragment 1. Trace mask and trace receiver are process-wide, so tests that set them switch them
 * off again at their end.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "L5Protocol.h"
#include "L5TestPayload.h"
#include "L5TransmitBuffer.h"
#include "L5TransmitBufferFactory.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLRect.h"

namespace {

using Fields = std::map<size_t, uint32_t>;  // offset of a u32 -> value

// Every byte outside the listed u32 fields (and the listed u16 fields) is 0.
void ExpectHeader(ItsviewCommSvcTransmitBuffer* buffer, uint32_t type, uint32_t count, const Fields& words,
                  const Fields& halfWords = {}) {
  // Fatal assertions need a function returning void, and they leave this helper but not the test
  // that called it.
  ASSERT_NE(buffer, nullptr);
  uint32_t length = 0;
  const uint8_t* bytes = buffer->FragmentGet(0, length);
  ASSERT_EQ(length, 128u);
  SmplHeader expected;
  // A new header carries type 15, so it is cleared before the expected fields are laid over zeros.
  // A byte the builder writes outside the listed fields then shows up as a difference.
  expected.Clear();
  expected.U32Set(0x00, type);
  expected.U32Set(0x04, count);
  for (const auto& [offset, value] : words) expected.U32Set(offset, value);
  for (const auto& [offset, value] : halfWords) expected.U16Set(offset, static_cast<uint16_t>(value));
  for (size_t i = 0; i < 128; ++i) EXPECT_EQ(bytes[i], expected.Bytes[i]) << "offset 0x" << std::hex << i;
}

// The caller owns what the factory returns. Deleting the buffer also gives back its reference to
// the payload, which the tests read from the payload's counter.
struct BufferDeleter {
  void operator()(ItsviewCommSvcTransmitBuffer* buffer) const { delete buffer; }
};
using BufferPtr = std::unique_ptr<ItsviewCommSvcTransmitBuffer, BufferDeleter>;

}  // namespace

TEST(L5ProtocolTest, UnfilledHeaderHoldsTypeFifteen) {
  SmplHeader header;
  EXPECT_EQ(header.HeaderTypeGet(), 15u);
  EXPECT_EQ(header.CountbyteDataFollowingHeaderGet(), 0u);
  // Fields are stored with the lowest byte first: 0x11223344 puts 0x44 at 0x10 and 0x11 at 0x13.
  header.U32Set(0x10, 0x11223344);
  EXPECT_EQ(header.Bytes[0x10], 0x44);
  EXPECT_EQ(header.Bytes[0x13], 0x11);
}

TEST(L5ProtocolTest, FrameUpdateLayoutWithRectangle) {
  L5TestPayload payload(std::vector<uint8_t>(1000, 7));
  L5TransmitBufferFactory factory(0);
  const _RECT rect{10, 20, 110, 220};
  BufferPtr buffer(factory.CreateFrameUpdate(&payload, 1920, 1080, 7680, &rect, 4, 2, 85, 4, 0));
  // The rectangle travels as its four edges, not as a position and size. Encoding type 4 becomes
  // code 3, found at 0x28 and again as a half word at 0x34. The payload size of 1000 stands both
  // at 0x04 and at 0x44.
  ExpectHeader(buffer.get(), 2, 1000,
               {{0x08, 1920}, {0x0C, 1080}, {0x10, 7680}, {0x14, 21}, {0x18, 10}, {0x1C, 20}, {0x20, 110},
                {0x24, 220}, {0x28, 3}, {0x2C, 2}, {0x30, 85}, {0x40, 1}, {0x44, 1000}},
               {{0x34, 3}, {0x3C, 4}});
  EXPECT_EQ(buffer->FragmentCountGet(), 2);
  uint32_t length = 0;
  // The fragment is the payload's own memory and not a copy, so the buffer must hold a reference
  // for as long as it lives: the counter is 1 here and falls to 0 with the reset.
  EXPECT_EQ(buffer->FragmentGet(1, length), payload.BufferGet());
  EXPECT_EQ(length, 1000u);
  // An index past the last fragment yields null and leaves the length as it was; 99 is a marker
  // that shows this.
  length = 99;
  EXPECT_EQ(buffer->FragmentGet(2, length), nullptr);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(payload.ReferencesGet(), 1);
  buffer.reset();
  EXPECT_EQ(payload.ReferencesGet(), 0);
}

// Without a rectangle the edges become 0, 0 and the frame's width and height, here 800 and 600.
TEST(L5ProtocolTest, FrameUpdateWithoutRectangleCoversTheFrame) {
  L5TestPayload payload({1, 2, 3});
  L5TransmitBufferFactory factory(2);
  BufferPtr buffer(factory.CreateFrameUpdate(&payload, 800, 600, 3200, nullptr, 5, 2, 70, 1, 0));
  ExpectHeader(buffer.get(), 2, 3,
               {{0x08, 800}, {0x0C, 600}, {0x10, 3200}, {0x14, 21}, {0x18, 0}, {0x1C, 0}, {0x20, 800}, {0x24, 600},
                {0x28, 4}, {0x2C, 2}, {0x30, 70}, {0x40, 0}, {0x44, 3}},
               {{0x34, 4}, {0x3C, 1}});
}

// Types 2 and 3 share code 1. Values outside 1 to 5, such as 0, 6 and -1, fall back to code 3, the
// code of type 4.
TEST(L5ProtocolTest, EncodingCodes) {
  const std::map<int32_t, uint32_t> table{{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 4}, {0, 3}, {6, 3}, {-1, 3}};
  for (const auto& [type, code] : table) EXPECT_EQ(L5Protocol::EncodingCodeGet(type), code) << type;
}

// These messages consist of the header alone: the count is 0 and fragment 1 does not exist. A ping
// built from two zeros leaves nothing but the type in its header.
TEST(L5ProtocolTest, HeaderOnlyMessages) {
  L5TransmitBufferFactory display(1);
  BufferPtr visibility(display.CreateVisibility(1, 3));
  ExpectHeader(visibility.get(), 3, 0, {{0x08, 1}, {0x0C, 3}});
  EXPECT_EQ(visibility->FragmentCountGet(), 1);
  uint32_t length = 5;
  EXPECT_EQ(visibility->FragmentGet(1, length), nullptr);
  EXPECT_EQ(length, 5u);
  BufferPtr settings(display.CreateSettings());
  ExpectHeader(settings.get(), 4, 0, {});
  BufferPtr ping(display.CreatePing(15, 1));
  ExpectHeader(ping.get(), 1, 0, {{0x08, 15}, {0x0C, 1}});
  BufferPtr reset(display.CreatePing(0, 0));
  ExpectHeader(reset.get(), 1, 0, {});
}

// Codes 1, 4 and 5 become reasons 1, 3 and 4; the others in the table, negative ones included, are
// sent as 0.
TEST(L5ProtocolTest, ErrorReasonsSentToTheViewer) {
  const std::map<int32_t, uint32_t> table{{1, 1}, {2, 0}, {3, 0}, {4, 3}, {5, 4}, {0, 0}, {6, 0}, {-3, 0}};
  L5TransmitBufferFactory speaker(3);
  for (const auto& [code, reason] : table) {
    BufferPtr error(speaker.CreateError(code));
    ExpectHeader(error.get(), 8, 0, {{0x08, reason}});
  }
}

// The reason comes from the viewer as an unsigned number, so even 0xFFFFFFFF must map to a known
// value. Just 1 and 2 keep their meaning, the rest give 0.
TEST(L5ProtocolTest, CloseReasonsFromTheViewer) {
  const std::map<uint32_t, int32_t> table{{1, 1}, {2, 2}, {3, 0}, {0, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [reason, close] : table) EXPECT_EQ(L5Protocol::CloseReasonFromViewerGet(reason), close);
}

// Kinds 2 to 4 map to the number one below; 0, 1 and the out-of-range 5 give type 0.
TEST(L5ProtocolTest, ConnectionKindToConnectionType) {
  const std::map<uint32_t, int32_t> table{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}};
  for (const auto& [kind, type] : table) EXPECT_EQ(L5Protocol::ConnectionTypeGet(kind), type) << kind;
}

// A factory for client type 3 builds audio and refuses frames, visibility and settings, while one
// for type 0 refuses audio. The same payload is passed to refused calls too; its counter reaching
// 0 once the audio buffer is gone shows that a refusal keeps no reference.
TEST(L5ProtocolTest, AudioUpdateOnlyForSpeakers) {
  L5UtilDebugLevelSet(1, nullptr);
  LogCapture log;
  L5TestPayload payload(std::vector<uint8_t>(64, 1));
  L5TransmitBufferFactory speaker(3);
  BufferPtr audio(speaker.CreateAudioUpdate(&payload, 2, 48000, 16));
  ExpectHeader(audio.get(), 14, 64, {{0x08, 2}, {0x0C, 48000}, {0x10, 16}, {0x14, 64}});
  EXPECT_EQ(audio->FragmentCountGet(), 2);
  EXPECT_EQ(speaker.CreateFrameUpdate(&payload, 8, 8, 32, nullptr, 4, 2, 80, 4, 0), nullptr);
  EXPECT_EQ(speaker.CreateVisibility(1, 1), nullptr);
  EXPECT_EQ(speaker.CreateSettings(), nullptr);
  L5TransmitBufferFactory display(0);
  EXPECT_EQ(display.CreateAudioUpdate(&payload, 2, 48000, 16), nullptr);
  EXPECT_TRUE(log.Contains("L5TransmitBufferFactory::CreateFrameUpdate failed! Invalid for client type 3"));
  EXPECT_TRUE(log.Contains("L5TransmitBufferFactory::CreateVisibility failed! Invalid for client type 3"));
  EXPECT_TRUE(log.Contains("L5TransmitBufferFactory::CreateSettings failed! Invalid for client type 3"));
  EXPECT_TRUE(log.Contains("L5TransmitBufferFactory::CreateAudioUpdate failed! Invalid for client type 0"));
  audio.reset();
  EXPECT_EQ(payload.ReferencesGet(), 0);
  L5UtilDebugLevelSet(0, nullptr);
}

TEST(L5ProtocolTest, BuildersRefuseANullHeader) {
  L5UtilDebugLevelSet(1, nullptr);
  LogCapture log;
  // The header is the last parameter here but the first one of the audio builder below.
  EXPECT_FALSE(L5Protocol::krvSmplHeaderInitFrameBufferUpdate(1, 1, 4, 21, 0, 0, 1, 1, 3, 2, 80, 1, 0, 0, nullptr));
  EXPECT_FALSE(L5Protocol::krvSmplHeaderInitAudioUpdate(nullptr, 0, 2, 48000, 16));
  EXPECT_TRUE(log.Contains("L5Protocol::krvSmplHeaderInitFrameBufferUpdate failed! Invalid parameter"));
  EXPECT_TRUE(log.Contains("L5Protocol::krvSmplHeaderInitAudioUpdate failed! Invalid parameter"));
  L5UtilDebugLevelSet(0, nullptr);
}

namespace {

// The trace receiver is a plain function pointer and can carry no state, so the lines land in a
// global that a test must clear first. Storing them as strings copies the text during the call.
std::vector<std::wstring> g_TraceLines;
void TraceCollect(const wchar_t* line) { g_TraceLines.emplace_back(line); }

}  // namespace

// The third argument selects the name in brackets: 0 is Display, 3 Speaker, 4 Unidentified. The
// fourth is a number printed for the ACK and the ping, but left out for an unknown type, where 5
// does not appear.
TEST(L5ProtocolTest, PacketTraceLines) {
  g_TraceLines.clear();
  L5UtilDebugLevelSet(0xFFFFFFFF, TraceCollect);
  SmplHeader ack;
  ack.Clear();
  ack.U32Set(0x00, 7);
  L5Protocol::PacketTrace(ack, "VIEWER", 0, 3);
  SmplHeader ping;
  ping.Clear();
  ping.U32Set(0x00, 1);
  ping.U32Set(0x0C, 2);
  L5Protocol::PacketTrace(ping, "VIEWER", 3, 4);
  SmplHeader unknown;
  unknown.Clear();
  unknown.U32Set(0x00, 200);
  L5Protocol::PacketTrace(unknown, "1.2.3.4:5", 4, 5);
  // Tracing ends before the fatal assertion, which could otherwise leave the test with the
  // collector still set.
  L5UtilDebugLevelSet(0, nullptr);
  ASSERT_EQ(g_TraceLines.size(), 3u);
  // Cuts off the prefix up to the first "]:", so that the comparison covers the message alone.
  auto text = [](const std::wstring& line) { return line.substr(line.find(L"]:") + 2); };
  EXPECT_EQ(text(g_TraceLines[0]), L"   PROTOCOL_TESSAVIEW_FRAMEBUFFER_FLOW_CONTROL_ACK 3 VIEWER (Display)\n");
  EXPECT_EQ(text(g_TraceLines[1]), L"   PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_PING Option:2 4 VIEWER (Speaker)\n");
  EXPECT_EQ(text(g_TraceLines[2]), L"   Unknown header type:200 1.2.3.4:5 (Unidentified)\n");
  EXPECT_EQ(g_TraceLines[0].rfind(L"L5 [", 0), 0u);
}

// A line is printed when its level shares a bit with the mask. Mask 0 therefore silences even a
// level with all bits set. Under mask 4, level 1 is dropped, while 36, which is 32 + 4, gets
// through.
TEST(L5ProtocolTest, TraceMaskZeroPrintsNothing) {
  g_TraceLines.clear();
  L5UtilDebugLevelSet(0, TraceCollect);
  L5UtilDebugTrace(0xFFFFFFFF, L"always\n");
  EXPECT_TRUE(g_TraceLines.empty());
  L5UtilDebugLevelSet(4, TraceCollect);
  L5UtilDebugTrace(1, L"failure\n");
  L5UtilDebugTrace(36, L"identification %d\n", 5);
  L5UtilDebugLevelSet(0, nullptr);
  ASSERT_EQ(g_TraceLines.size(), 1u);
  EXPECT_NE(g_TraceLines[0].find(L"]:identification 5\n"), std::wstring::npos);
}
