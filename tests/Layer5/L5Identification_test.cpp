/*
 * Checks the message with which a viewer identifies itself, on its way from raw bytes to a usable
 * record. L5TestIdentification supplies a message that passes as it stands; a test changes single
 * fields and then takes one of two paths. Validate hands header and payload to the protocol's own
 * check, while Fill copies the same bytes into an L4L5IdentificationData, whose getters, speaker
 * rule and clone are tested without that check having run. Rejections are told apart by their
 * trace text, so the fixture opens the process-wide trace mask before a test and shuts it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "L4L5IdentificationData.h"
#include "L5Protocol.h"
#include "L5TestViewer.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"

namespace {

// The check receives a bare payload pointer, so the byte count in the header is what tells it the
// payload's size. That is why the case with a count of 333 is refused although the pointer is
// valid.
bool Validate(const L5TestIdentification& identification) {
  const SmplHeader header = identification.HeaderBuild();
  const std::vector<uint8_t> payload = identification.PayloadBuild();
  return L5Protocol::PacketIdentificationValidate(&header, payload.data());
}

// Puts a message into the record as a transport would receive it: the first 128 bytes are the
// header, the next 334 the payload. BytesBuild must therefore deliver at least 462 bytes, whatever
// the length of the texts set by the test.
void Fill(L4L5IdentificationData& record, const L5TestIdentification& identification) {
  const std::vector<uint8_t> bytes = identification.BytesBuild();
  std::memcpy(record.HeaderGet(), bytes.data(), 128);
  std::memcpy(record.PayloadGet(), bytes.data() + 128, 334);
}

class L5IdentificationTest : public ::testing::Test {
 protected:
  // With the mask at 0 no trace line is written and the log comparisons would fail, so all bits
  // are set here.
  void SetUp() override { L5UtilDebugLevelSet(0xFFFFFFFF, nullptr); }
  void TearDown() override { L5UtilDebugLevelSet(0, nullptr); }
  LogCapture m_Log;
};

}  // namespace

TEST_F(L5IdentificationTest, ProtocolVersions) {
  struct Case {
    uint32_t major, minor;
    bool valid;
  };
  // The cases enclose the accepted range from both sides: 4.7 and 4.8 pass, 4.6 and 4.9 do not.
  // 3.8 and 5.8 carry an accepted minor number, so there the major number alone decides.
  for (const Case& c : {Case{4, 8, true}, Case{4, 7, true}, Case{4, 6, false}, Case{4, 9, false},
                        Case{3, 8, false}, Case{5, 8, false}}) {
    L5TestIdentification identification;
    identification.versionMajor = c.major;
    identification.versionMinor = c.minor;
    EXPECT_EQ(Validate(identification), c.valid) << c.major << "." << c.minor;
  }
  EXPECT_TRUE(m_Log.Contains("L5Protocol::PacketIdentificationValidate failed! Invalid protocol version:4,6 expected:4,8"));
  EXPECT_TRUE(m_Log.Contains("Invalid protocol version:5,8 expected:4,8"));
}

// A case changes a fresh, valid identification, so a refusal can come from nothing but the fields
// that its lambda touches. A failure text must be found in addition to the false result, which
// proves that the intended rule refused the message and not another one.
TEST_F(L5IdentificationTest, ValidationTable) {
  struct Case {
    const char* what;
    void (*change)(L5TestIdentification&);
    const char* failure;  // null: valid
  };
  // Client flags of 0 select the rule for older viewers, which admits legacy compression 0 and 3;
  // with the default flags even 9 and 77 pass. The device id field holds 39 UTF-16 units: 38
  // letters and a high surrogate fill it, so the check must refuse the surrogate at the field's
  // end instead of looking for its partner in the text that follows.
  const Case cases[] = {
      {"speaker client", [](L5TestIdentification& i) { i.clientType = 3; }, nullptr},
      {"client type 4", [](L5TestIdentification& i) { i.clientType = 4; }, "Invalid client type 4"},
      {"os type 5", [](L5TestIdentification& i) { i.osType = 5; }, "Invalid OS type 5"},
      {"negative client type", [](L5TestIdentification& i) { i.clientType = -1; }, "Invalid client type -1"},
      {"negative os type", [](L5TestIdentification& i) { i.osType = INT32_MIN; }, "Invalid OS type -2147483648"},
      {"empty device id", [](L5TestIdentification& i) { i.deviceIdentification.clear(); },
       "Invalid device identification"},
      {"one-character device id", [](L5TestIdentification& i) { i.deviceIdentification = u"A"; }, nullptr},
      {"payload 333", [](L5TestIdentification& i) { i.payloadCount = 333; }, "Invalid size Expected:334 Received:333"},
      {"older viewer compression 0", [](L5TestIdentification& i) { i.clientFlags = 0, i.compressionTypeLegacy = 0; },
       nullptr},
      {"older viewer compression 3", [](L5TestIdentification& i) { i.clientFlags = 0, i.compressionTypeLegacy = 3; },
       nullptr},
      {"older viewer compression 1", [](L5TestIdentification& i) { i.clientFlags = 0, i.compressionTypeLegacy = 1; },
       "Invalid compression type:1 for older clients"},
      {"older viewer compression 2", [](L5TestIdentification& i) { i.clientFlags = 0, i.compressionTypeLegacy = 2; },
       "Invalid compression type:2 for older clients"},
      {"older viewer compression 4", [](L5TestIdentification& i) { i.clientFlags = 0, i.compressionTypeLegacy = 4; },
       "Invalid compression type:4 for older clients"},
      {"older viewer compression 5", [](L5TestIdentification& i) { i.clientFlags = 0, i.compressionTypeLegacy = 5; },
       "Invalid compression type:5 for older clients"},
      {"new viewer any compression",
       [](L5TestIdentification& i) { i.compressionTypeLegacy = 9, i.compressionType = 77; }, nullptr},
      {"control character in the device id", [](L5TestIdentification& i) { i.deviceIdentification = u"A\u0001B"; },
       "Invalid character U+0001 in device identification"},
      {"unit separator in the device id", [](L5TestIdentification& i) { i.deviceIdentification = u"A\u001F"; },
       "Invalid character U+001F in device identification"},
      {"delete in the device name", [](L5TestIdentification& i) { i.deviceName = u"Pad\u007F"; },
       "Invalid character U+007F in device name"},
      {"C1 control in the device name", [](L5TestIdentification& i) { i.deviceName = u"\u0085Pad"; },
       "Invalid character U+0085 in device name"},
      {"U+FFFE in the device id", [](L5TestIdentification& i) { i.deviceIdentification = u"A\uFFFE"; },
       "Invalid character U+FFFE in device identification"},
      {"U+FFFF in the device name", [](L5TestIdentification& i) { i.deviceName = u"\uFFFF"; },
       "Invalid character U+FFFF in device name"},
      {"lone high surrogate in the device id",
       [](L5TestIdentification& i) { i.deviceIdentification = std::u16string(u"A") + char16_t(0xD83D) + u"B"; },
       "Invalid character U+D83D in device identification"},
      {"lone low surrogate in the device name",
       [](L5TestIdentification& i) { i.deviceName = std::u16string(u"A") + char16_t(0xDE00); },
       "Invalid character U+DE00 in device name"},
      {"high surrogate ending the device id field",
       [](L5TestIdentification& i) { i.deviceIdentification = std::u16string(38, u'I') + char16_t(0xD83D); },
       "Invalid character U+D83D in device identification"},
      {"surrogate pair, accents, U+FFFD and a no-break space",
       [](L5TestIdentification& i) {
         // U+1F600 is stored as the pair D83D DE00, the same two units that are refused above when
         // they stand alone. U+FFFD and U+00A0 lie directly beside refused characters, U+FFFE
         // above and the C1 controls below, and so fix the limits of those ranges.
         i.deviceIdentification = u"ID\U0001F600";
         i.deviceName = u"P\u00E4d \uFFFD\u00A0x";
       },
       nullptr},
      {"text after the terminating zero is not read",
       [](L5TestIdentification& i) { i.deviceName = std::u16string(u"Pad") + char16_t(0) + u"\u0001"; }, nullptr},
  };
  for (const Case& c : cases) {
    // A log for this case alone keeps a text from an earlier case from satisfying the search.
    LogCapture log;
    L5TestIdentification identification;
    c.change(identification);
    EXPECT_EQ(Validate(identification), c.failure == nullptr) << c.what;
    if (c.failure) {
      EXPECT_TRUE(log.Contains(c.failure)) << c.what;
    }
  }
}

// The null header has to be refused before anything is read through it. The second half overwrites
// just the type at offset 0 of a valid header, so that the type is the sole reason for the
// refusal.
TEST_F(L5IdentificationTest, NullOrWrongHeader) {
  EXPECT_FALSE(L5Protocol::PacketIdentificationValidate(nullptr, nullptr));
  EXPECT_TRUE(m_Log.Contains("L5Protocol::PacketIdentificationValidate failed! nullptr == pProtocolHeader"));
  L5TestIdentification identification;
  SmplHeader header = identification.HeaderBuild();
  header.U32Set(0x00, 9);
  const std::vector<uint8_t> payload = identification.PayloadBuild();
  EXPECT_FALSE(L5Protocol::PacketIdentificationValidate(&header, payload.data()));
  EXPECT_TRUE(m_Log.Contains("L5Protocol::PacketIdentificationValidate failed! Invalid header type 9"));
}

// The record judges a header before its payload has arrived, hence only 128 bytes are copied in.
// The count must be exactly 334: one byte less or more is refused, and so is the right count under
// type 1.
TEST_F(L5IdentificationTest, HeaderCheckOfTheTransports) {
  struct Case {
    uint32_t type, count;
    bool valid;
  };
  for (const Case& c : {Case{0, 334, true}, Case{0, 333, false}, Case{0, 335, false}, Case{0, 0, false},
                        Case{1, 334, false}}) {
    L4L5IdentificationData record;
    SmplHeader header;
    header.Clear();
    header.U32Set(0x00, c.type);
    header.U32Set(0x04, c.count);
    std::memcpy(record.HeaderGet(), header.Bytes, 128);
    EXPECT_EQ(record.IsHeaderValid(), c.valid) << c.type << "/" << c.count;
  }
  EXPECT_TRUE(m_Log.Contains("L4L5IdentificationData::IsHeaderValid failed! Unexpected header type 0x1"));
  EXPECT_TRUE(m_Log.Contains("IDENTIFICATION with CountbyteDataFollowingHeader == 0"));
  EXPECT_TRUE(m_Log.Contains("L4L5IdentificationData::IsHeaderValid header PROTOCOL_TSVIEW_SMPL_HEADER_TYPE_IDENTIFICATION ok"));
}

// Type 15 marks a record that has received nothing yet; an identification has type 0, so an
// unfilled record can't be taken for one.
TEST_F(L5IdentificationTest, FreshRecordIsUnfilled) {
  L4L5IdentificationData record;
  EXPECT_EQ(record.HeaderSizeGet(), 128u);
  EXPECT_EQ(record.PayloadSizeGet(), 334u);
  EXPECT_EQ(record.HeaderRecordGet().HeaderTypeGet(), 15u);
  EXPECT_EQ(record.HeaderRecordGet().CountbyteDataFollowingHeaderGet(), 0u);
  for (uint32_t i = 0; i < 334; ++i) ASSERT_EQ(record.PayloadGet()[i], 0);
}

// Texts of 45 and 140 units leave no room for a terminating zero in fields of 39 and 128 units.
// The getters must stop at the field's size; reading on from the device id would run into the
// device name. Both fields together, 78 + 256 bytes, make up the 334 bytes of payload.
TEST_F(L5IdentificationTest, UnterminatedFieldsAreReadToTheirEnd) {
  L5TestIdentification identification;
  identification.deviceIdentification = std::u16string(45, u'I');
  identification.deviceName = std::u16string(140, u'N');
  L4L5IdentificationData record;
  Fill(record, identification);
  EXPECT_EQ(record.DeviceIdentificationGet(), std::wstring(39, L'I'));
  EXPECT_EQ(record.DeviceNameGet(), std::wstring(128, L'N'));
}

// The getters decode UTF-16 into wide characters: a valid pair becomes one character, a surrogate
// without a partner becomes U+FFFD. They have to cope with such text themselves, since the record
// is filled here without validation.
TEST_F(L5IdentificationTest, SurrogatesInViewerTexts) {
  L5TestIdentification identification;
  identification.deviceIdentification = u"ID\U0001F600";
  identification.deviceName = std::u16string(u"Pad") + char16_t(0xD800) + u"X";
  L4L5IdentificationData record;
  Fill(record, identification);
  EXPECT_EQ(record.DeviceIdentificationGet(), L"ID\U0001F600");
  EXPECT_EQ(record.DeviceNameGet(), L"Pad\uFFFDX");
}

TEST_F(L5IdentificationTest, SpeakerFlags) {
  struct Case {
    int32_t clientType;
    uint16_t featureFlags;
    bool speaker;
    int32_t clientTypeAfterApply;
  };
  // Client type 3 or bit 2 of the feature flags makes a speaker; bit 4 does not. For a speaker,
  // applying writes type 3 into the header at 0x10, so type 0 with flag 2 ends as 3, while types 0
  // and 1 without the flag stay as they are. The speaker question comes first, because after
  // applying, the type alone would answer it.
  for (const Case& c : {Case{3, 0, true, 3}, Case{0, 2, true, 3}, Case{0, 4, false, 0}, Case{1, 0, false, 1}}) {
    L5TestIdentification identification;
    identification.clientType = c.clientType;
    identification.featureFlags = c.featureFlags;
    L4L5IdentificationData record;
    Fill(record, identification);
    EXPECT_EQ(record.IsSpeakerClient(), c.speaker);
    record.SpeakerClientTypeApply();
    EXPECT_EQ(static_cast<int32_t>(record.HeaderRecordGet().U32Get(0x10)), c.clientTypeAfterApply);
  }
}

// The clone belongs to the caller until it is given back through CloneRelease, so both comparisons
// come before that call. Releasing a null pointer is allowed.
TEST_F(L5IdentificationTest, CloneCopiesHeaderAndPayload) {
  L5TestIdentification identification;
  L4L5IdentificationData record;
  Fill(record, identification);
  ItsviewCommLayer4IdentificationData* copy = record.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy->HeaderGet(), record.HeaderGet(), 128), 0);
  EXPECT_EQ(std::memcmp(copy->PayloadGet(), record.PayloadGet(), 334), 0);
  record.CloneRelease(copy);
  record.CloneRelease(nullptr);
}
