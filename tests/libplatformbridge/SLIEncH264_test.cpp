/*
 * Checks the two-quality H.264 encoder against a fake session factory, which records the settings
 * and calls of each session and can be scripted to drop, hold or fail single frames. A frame goes
 * in through Submit, the session for its quality puts the result on a queue, and OutputGet takes
 * it off; the tests compare those bytes with the fake's payload in Annex B form. The fake numbers
 * frames across all its sessions, so an expected sequence number counts on over session changes.
 * Captured log lines tell apart failures that all end in the same empty output.
 */
#include "SLIEncH264.h"

#include <gtest/gtest.h>

#include "EncoderH264.h"
#include "EncoderH264Api.h"
#include "FakeH264Session.h"
#include "LogCapture.h"
#include "PLTrace.h"
#include "PlatformMediaBuffers.h"
#include "UtilEncoderH264.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeH264FrameAction;

const Bytes kPatchedSps = {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x96, 0x01, 0xB4, 0x11, 0x08, 0xD4};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};

// Each set gets its own four-byte start code, with the SPS before the PPS, which makes 4 + 15 + 4
// + 4 = 27 bytes ahead of the frame.
Bytes ParameterSets() {
  Bytes out;
  for (const Bytes* unit : {&kPatchedSps, &kPps}) {
    out.insert(out.end(), kH264StartCode, kH264StartCode + 4);
    out.insert(out.end(), unit->begin(), unit->end());
  }
  return out;
}

// The Annex B form of the fake's frame payload.
Bytes Frame(uint32_t sequence, bool key) {
  Bytes out = platform::FakeH264FramePayload(sequence, key);
  // Works in place: a start code takes the room of the length prefix, so the size of the vector
  // stays right.
  UtilEncoderH264AVCCToAnnexBConvert(out.data(), out.size());
  return out;
}

Bytes WithSets(const Bytes& frame) {
  Bytes out = ParameterSets();
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

// Gives -1 for a missing key as well as for a value that is not a number, so a property that was
// never set cannot pass a check for 0.
double NumberOf(const platform::Dictionary& d, const char* key) {
  double value = -1;
  auto it = d.find(key);
  return it != d.end() && it->second.AsNumber(value) ? value : -1;
}

class SLIEncH264Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory must be in place before a test calls Initialize, which already creates the
    // regular session.
    platform::H264SessionFactorySet(&m_Factory);
    SLIUtilDebugLevelSet(1, nullptr);
    m_Pixels = platform::PixelBuffer::Create(64, 48);
  }
  void TearDown() override {
    // Ends the sessions while the factory is still installed. Some tests have already called this
    // or never initialized the encoder, so it must also work with nothing left to end.
    m_Encoder.Uninitialize();
    m_Pixels->Release();
    SLIUtilDebugLevelSet(0, nullptr);
    platform::H264SessionFactorySet(nullptr);
  }

  // Submits one frame and takes its output; empty when OutputGet failed.
  Bytes Encode(bool highQuality = false) {
    EXPECT_TRUE(m_Encoder.Submit(m_Pixels, highQuality));
    SLIBufferH264Encoded out;
    if (!m_Encoder.OutputGet(&out)) return {};
    // The bytes are copied because the local buffer gives up its storage on return.
    return Bytes(out.BufferGet(), out.BufferGet() + out.SizeGet());
  }

  platform::FakeH264SessionFactory m_Factory;
  SLIEncH264 m_Encoder;
  platform::PixelBuffer* m_Pixels = nullptr;
  LogCapture m_Log;
};

TEST_F(SLIEncH264Test, SessionsGetTheSettingsAndQualities) {
  struct Case {
    uint32_t quality;
    float expected;
  };
  // The quality is a percentage turned into a fraction, so 50 becomes 0.5. 100 is held at 0.99,
  // the value the high-quality session uses.
  for (const Case& c : {Case{100, 0.99f}, Case{50, 0.5f}, Case{80, 0.8f}, Case{1, 0.01f}}) {
    SCOPED_TRACE(c.quality);
    // The factory keeps its records from one case to the next, so each case looks only at those
    // from this index on.
    const size_t first = m_Factory.Sessions().size();
    ASSERT_TRUE(m_Encoder.Initialize(1920, 1080, c.quality));
    auto sessions = m_Factory.Sessions();
    // The high-quality session is made by the first high-quality frame.
    ASSERT_EQ(sessions.size(), first + 1);
    // The setting passes through a float, so the expected float is widened in the same way. The
    // double 0.8 is not equal to 0.8f and would not match.
    EXPECT_EQ(NumberOf(sessions[first].properties, platform::kCompressionPropertyQuality),
              static_cast<double>(c.expected));
    platform::PixelBuffer* pixels = platform::PixelBuffer::Create(1920, 1080);
    ASSERT_TRUE(m_Encoder.Submit(pixels, true));
    SLIBufferH264Encoded out;
    EXPECT_TRUE(m_Encoder.OutputGet(&out));
    pixels->Release();
    // The list is a copy taken earlier, so it has to be fetched again to show the session just
    // made.
    sessions = m_Factory.Sessions();
    ASSERT_EQ(sessions.size(), first + 2);
    EXPECT_EQ(NumberOf(sessions[first + 1].properties, platform::kCompressionPropertyQuality),
              static_cast<double>(0.99f));
    EXPECT_EQ(sessions[first + 1].width, 1920u);
    EXPECT_TRUE(sessions[first + 1].prepared);
    m_Encoder.Uninitialize();
  }
  const platform::FakeH264SessionRecord regular = m_Factory.Sessions()[0];
  EXPECT_EQ(regular.width, 1920u);
  EXPECT_EQ(regular.height, 1080u);
  EXPECT_TRUE(regular.prepared);
  EXPECT_EQ(regular.setPropertiesCalls, 1);
  // The checks in this test cover thirteen properties: the quality, two key frame limits, four
  // zeros, four flags, the profile and the entropy mode. The count catches one that is added
  // without a check.
  EXPECT_EQ(regular.properties.size(), 13u);
  const auto& p = regular.properties;
  EXPECT_EQ(NumberOf(p, platform::kCompressionPropertyMaxKeyFrameInterval), 3600);
  EXPECT_EQ(NumberOf(p, platform::kCompressionPropertyMaxKeyFrameIntervalDuration), 60);
  for (const char* key :
       {platform::kCompressionPropertyMaxFrameDelayCount, platform::kCompressionPropertyAverageBitRate,
        platform::kCompressionPropertyExpectedFrameRate, platform::kCompressionPropertyMaxH264SliceBytes})
    EXPECT_EQ(NumberOf(p, key), 0) << key;
  for (auto [key, expected] : {std::pair{platform::kCompressionPropertyRealTime, true},
                               std::pair{platform::kCompressionPropertyPrioritizeEncodingSpeedOverQuality, true},
                               std::pair{platform::kCompressionPropertyAllowFrameReordering, false},
                               std::pair{platform::kCompressionPropertyAllowOpenGOP, false}}) {
    // get_if gives null unless the value is stored as a bool, so a flag passed as a number fails
    // here.
    const bool* flag = std::get_if<bool>(&p.at(key).value);
    ASSERT_NE(flag, nullptr) << key;
    EXPECT_EQ(*flag, expected) << key;
  }
  EXPECT_EQ(std::get<std::string>(p.at(platform::kCompressionPropertyProfileLevel).value),
            platform::kProfileLevelH264MainAutoLevel);
  EXPECT_EQ(std::get<std::string>(p.at(platform::kCompressionPropertyH264EntropyMode).value),
            platform::kH264EntropyModeCABAC);
  EXPECT_EQ(
      std::get<bool>(
          regular.encoderSpecification.at(platform::kEncoderSpecificationEnableHardwareAcceleratedVideoEncoder).value),
      true);
}

TEST_F(SLIEncH264Test, ParameterSetsOnFirstAndForcedOutputsOnly) {
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  EXPECT_EQ(Encode(), WithSets(Frame(0, true)));
  EXPECT_EQ(Encode(), Frame(1, false));
  EXPECT_EQ(Encode(), Frame(2, false));
  // The high-quality frame is a key frame of the second session...
  EXPECT_EQ(Encode(true), WithSets(Frame(3, true)));
  // ...so the next regular frame restarts a regular session with a key frame.
  EXPECT_EQ(Encode(), WithSets(Frame(4, true)));
  EXPECT_EQ(Encode(), Frame(5, false));
  const auto sessions = m_Factory.Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  // The very first frame comes out as a key frame without being forced. Forcing is kept for
  // high-quality frames and for the regular frame that follows one.
  EXPECT_EQ(sessions[0].forceFlags, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(sessions[1].forceFlags, (std::vector<bool>{true}));
  EXPECT_EQ(sessions[2].forceFlags, (std::vector<bool>{true, false}));
}

// A session's reference frames weigh several whole frames: only the session
// at work keeps them, the other is given back and made again for its next
// frame.
TEST_F(SLIEncH264Test, OnlyTheSessionAtWorkHoldsItsFrames) {
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  Encode();
  Encode();
  auto sessions = m_Factory.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].invalidated);
  Encode(true);
  // The second high-quality frame goes to the session the first one made, so the count below is 2
  // and not 3.
  Encode(true);
  sessions = m_Factory.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(sessions[0].invalidated);
  // Giving a session back includes one request to complete its pending frames.
  EXPECT_EQ(sessions[0].completeCalls, 1);
  EXPECT_FALSE(sessions[1].invalidated);
  Encode();
  Encode();
  sessions = m_Factory.Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_TRUE(sessions[1].invalidated);
  EXPECT_FALSE(sessions[2].invalidated);
  // The replacement has the quality and size passed to Initialize, so the encoder must keep these
  // beyond the life of its first session.
  EXPECT_EQ(NumberOf(sessions[2].properties, platform::kCompressionPropertyQuality), static_cast<double>(0.8f));
  EXPECT_EQ(sessions[2].width, 64u);
  EXPECT_EQ(sessions[2].height, 48u);
  Encode(true);
  sessions = m_Factory.Sessions();
  ASSERT_EQ(sessions.size(), 4u);
  EXPECT_TRUE(sessions[2].invalidated);
  EXPECT_EQ(NumberOf(sessions[3].properties, platform::kCompressionPropertyQuality), static_cast<double>(0.99f));
}

TEST_F(SLIEncH264Test, ParameterSetsAreAnnouncedAtInfoLevel) {
  UtilDebugLevelSet(LD_ERROR | LD_INFO);
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  Encode();
  Encode();
  // Set back to errors only, so that later tests do not run with the info lines switched on.
  UtilDebugLevelSet(LD_ERROR);
  // Two frames give one line, because only the first output carries the sets.
  EXPECT_EQ(m_Log.Lines("EncoderH264::EncoderH264OutputCallback SPS PPS transmitted...").size(), 1u);
}

TEST_F(SLIEncH264Test, ForcedOutputThatIsNotKeyCarriesNoSets) {
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  // A first output normally brings the parameter sets, but only if it is a key frame. This one is
  // scripted not to be, so it goes out bare.
  m_Factory.Script({FakeH264FrameAction::OutputNonKey});
  EXPECT_EQ(Encode(), Frame(0, false));  // consumes the flag
  EXPECT_EQ(Encode(), Frame(1, false));
}

TEST_F(SLIEncH264Test, EveryFrameWithoutOutputEndsOutputGet) {
  struct Case {
    FakeH264FrameAction action;
    // Null where no line from the encoder callback is expected, as for a sample with empty data.
    const char* ldLine;
    const char* sliLine;
  };
  const char* kEmpty = "SLIContext::OutputGet failed! Buffer:0x";
  // A frame that fails must still lead to an empty entry for OutputGet, which would otherwise wait
  // for an output that is not coming. The logged line then shows that it ended on an empty buffer
  // and not on the wait limit.
  for (const Case& c : {Case{FakeH264FrameAction::Dropped,
                             "EncoderH264::EncoderH264OutputCallback failed! kVTEncodeInfo_FrameDropped", kEmpty},
                        Case{FakeH264FrameAction::CallbackError,
                             "EncoderH264::EncoderH264OutputCallback failed! error: -12902", kEmpty},
                        Case{FakeH264FrameAction::NoSample,
                             "EncoderH264::EncoderH264OutputCallback failed! sampleBuffer == null", kEmpty},
                        Case{FakeH264FrameAction::NoDataBlock,
                             "EncoderH264::EncoderH264OutputCallback failed! blockBuffer=null", kEmpty},
                        Case{FakeH264FrameAction::EmptyData, nullptr, "Size:0\n"},
                        Case{FakeH264FrameAction::EncodeError,
                             "EncoderH264::H264FrameEncode Failed to encode frame: -12902", kEmpty}}) {
    SCOPED_TRACE(static_cast<int>(c.action));
    // Each case has its own capture, so a line logged by an earlier case cannot satisfy this one.
    LogCapture log;
    ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
    // The numbering runs on from case to case, so the starting point is read and not assumed to be
    // 0.
    const uint32_t sequence = m_Factory.FramesEncoded();
    EXPECT_EQ(Encode(), WithSets(Frame(sequence, true)));
    m_Factory.Script({c.action});
    EXPECT_EQ(Encode(), Bytes());
    if (c.ldLine) {
      EXPECT_TRUE(log.Contains(c.ldLine));
    }
    EXPECT_TRUE(log.Contains(c.sliLine));
    // The failed frame used up sequence + 1, hence + 2 here. The session also carries on with an
    // ordinary frame: one failure does not bring a new key frame.
    EXPECT_EQ(Encode(), Frame(sequence + 2, false));
    m_Encoder.Uninitialize();
  }
}

TEST_F(SLIEncH264Test, OutputsComeOutInSubmissionOrder) {
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  ASSERT_TRUE(m_Encoder.Submit(m_Pixels, false));
  ASSERT_TRUE(m_Encoder.Submit(m_Pixels, false));
  // This switches sessions while two regular outputs are still unread. They must neither be lost
  // with the regular session nor end up behind the high-quality one.
  ASSERT_TRUE(m_Encoder.Submit(m_Pixels, true));
  for (const Bytes& expected : {WithSets(Frame(0, true)), Frame(1, false), WithSets(Frame(2, true))}) {
    SLIBufferH264Encoded out;
    ASSERT_TRUE(m_Encoder.OutputGet(&out));
    EXPECT_EQ(Bytes(out.BufferGet(), out.BufferGet() + out.SizeGet()), expected);
  }
}

TEST_F(SLIEncH264Test, SessionFailuresYieldEmptyOutputs) {
  struct Case {
    // A pointer to the factory method that makes one step of session creation fail, so the three
    // steps can share one loop body.
    void (platform::FakeH264SessionFactory::*fail)(int);
    const char* line;
  };
  for (const Case& c : {Case{&platform::FakeH264SessionFactory::FailNextCreate,
                             "EncoderH264::H264CompressionSessionCreate Failed to create session: -5\n"},
                        Case{&platform::FakeH264SessionFactory::FailNextSetProperties,
                             "EncoderH264::H264CompressionSessionCreate Failed to set compression properties: -5"},
                        Case{&platform::FakeH264SessionFactory::FailNextPrepare,
                             "EncoderH264::H264CompressionSessionCreate Failed to prepare session: -5"}}) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    (m_Factory.*c.fail)(-5);
    ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));  // a refused session does not fail it
    EXPECT_TRUE(log.Contains(c.line));
    m_Encoder.Uninitialize();
  }
  LogCapture log;
  // Leaves the encoder initialized but without a regular session, so the next regular frame has
  // nothing to encode it and must give an empty output.
  m_Factory.FailNextCreate(-5);
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  EXPECT_EQ(Encode(), Bytes());
  EXPECT_TRUE(log.Contains("EncoderH264::H264FrameEncode Compression session not initialized"));
  const uint32_t next = m_Factory.FramesEncoded();
  // The high-quality session is created by this very frame. The failure was set for one creation
  // only, so encoding works again and opens with a key frame.
  EXPECT_EQ(Encode(true), WithSets(Frame(next, true)));
}

TEST_F(SLIEncH264Test, SubmitWithoutEncoderFails) {
  // Never initialized, so frames of both qualities must be refused, with one log line each.
  SLIEncH264 encoder;
  EXPECT_FALSE(encoder.Submit(m_Pixels, false));
  EXPECT_FALSE(encoder.Submit(m_Pixels, true));
  EXPECT_EQ(m_Log.Lines("SLIEncH264::Submit failed! Invalid encoder\n").size(), 2u);
}

TEST_F(SLIEncH264Test, LateOutputIsSkippedAfterTheWaitGaveUp) {
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  // Keeps the wait for the held frame short, so the test does not sit through the encoder's usual
  // limit.
  m_Encoder.OutputWaitLimitSet(1);
  m_Factory.Script({FakeH264FrameAction::Held});
  EXPECT_EQ(Encode(), Bytes());
  EXPECT_TRUE(m_Log.Contains("SLIContext::OutputGet failed! m_hEventH264OutputAvailable.Wait\n"));
  // The output of frame 0 arrives after its caller has given up. Handing it out for the next frame
  // would leave every later output one frame behind, so OutputGet has to pass over it and return
  // frame 1.
  m_Factory.DeliverHeld();
  EXPECT_EQ(Encode(), Frame(1, false));
}

TEST_F(SLIEncH264Test, InitializeDropsOutputsOfAnEarlierSession) {
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  ASSERT_TRUE(m_Encoder.Submit(m_Pixels, false));
  // Neither output is taken, so both are left over when the encoder is shut down.
  ASSERT_TRUE(m_Encoder.Submit(m_Pixels, false));
  m_Encoder.Uninitialize();
  const auto sessions = m_Factory.Sessions();
  for (const auto& s : sessions) {
    // The shutdown completes, invalidates and destroys the session even though its outputs were
    // never read.
    EXPECT_EQ(s.completeCalls, 1);
    EXPECT_TRUE(s.invalidated);
    EXPECT_TRUE(s.destroyed);
  }
  ASSERT_TRUE(m_Encoder.Initialize(64, 48, 80));
  // Frames 0 and 1 belong to the earlier session and must not appear. The first output is
  // therefore frame 2, and it carries parameter sets because its session is new.
  EXPECT_EQ(Encode(), WithSets(Frame(2, true)));
}

TEST_F(SLIEncH264Test, DestructionEndsTheSessions) {
  {
    SLIEncH264 encoder;
    ASSERT_TRUE(encoder.Initialize(64, 48, 80));
    // The output is left unread and Uninitialize is not called, so the destructor alone has to end
    // the session.
    ASSERT_TRUE(encoder.Submit(m_Pixels, false));
  }
  // The factory's records outlive the sessions they describe, so they can still be read after the
  // encoder is gone.
  for (const auto& s : m_Factory.Sessions()) {
    EXPECT_TRUE(s.invalidated);
    EXPECT_TRUE(s.destroyed);
  }
}

TEST_F(SLIEncH264Test, FlatExportsCountDeliveredOutputs) {
  QueueH264OutputBuffer queue;
  EncoderH264* encoder = EncoderH264ManagerCreate();
  ASSERT_NE(encoder, nullptr);
  EncoderH264SessionCreate(encoder, &queue, 64, 48, 0.5f);
  m_Factory.Script({FakeH264FrameAction::Output, FakeH264FrameAction::Dropped, FakeH264FrameAction::Output});
  for (int i = 0; i < 3; ++i) EncoderH264FrameEncode(encoder, m_Pixels, false);
  // Only frames that delivered data are counted. The dropped one is left out here, although it
  // still puts an entry of size 0 on the queue.
  EXPECT_EQ(encoder->FrameCountGet(), 2u);
  std::vector<uint32_t> sizes;
  SLIBufferH264Encoded out;
  while (queue.Remove(&out)) sizes.push_back(out.SizeGet());
  // The first entry is the 27 bytes of parameter sets plus the key frame, the second is the
  // dropped frame, and the third is a plain frame of 9 bytes.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{static_cast<uint32_t>(WithSets(Frame(0, true)).size()), 0u, 9u}));
  EncoderH264SessionRelease(encoder);
  // The queue was forgotten with the session, so nothing can be queued.
  EncoderH264FrameEncode(encoder, m_Pixels, false);
  EXPECT_FALSE(queue.Remove(&out));
  EncoderH264ManagerRelease(encoder);
}

TEST(SLIBufferH264EncodedTest, ReleaseAndOwnership) {
  // A fresh buffer (count 0) goes on its first Release.
  auto* fresh = new SLIBufferH264Encoded(static_cast<uint8_t*>(malloc(8)), 8);
  EXPECT_EQ(fresh->Release(), -1);

  auto* owned = new SLIBufferH264Encoded(static_cast<uint8_t*>(malloc(8)), 8);
  // The count starts at 0 and not at 1, so the first AddRef gives 1. The buffer lives until a
  // Release brings the count to 0 or below, and the pointer must not be used after that.
  EXPECT_EQ(owned->AddRef(), 1);
  EXPECT_EQ(owned->AddRef(), 2);
  EXPECT_EQ(owned->Release(), 1);
  EXPECT_EQ(owned->SizeGet(), 8u);
  EXPECT_EQ(owned->Release(), 0);

  platform::PixelBuffer* image = platform::PixelBuffer::Create(2, 2);
  platform::SampleBuffer* sample = platform::SampleBuffer::CreateWithImage(image);
  // The sample takes its own reference to the image, so the image's count shows below whether the
  // sample is still alive.
  EXPECT_EQ(image->RetainCount(), 2u);
  uint8_t bytes[4] = {1, 2, 3, 4};
  // These bytes are on the stack and must not be freed. When a sample is given, the buffer holds
  // on to the sample and leaves the memory alone.
  auto* backed = new SLIBufferH264Encoded(bytes, sizeof bytes, sample);
  sample->Release();
  EXPECT_EQ(image->RetainCount(), 2u);  // the buffer keeps the sample
  SLIBufferH264Encoded moved(std::move(*backed));
  EXPECT_EQ(backed->BufferGet(), nullptr);
  EXPECT_EQ(backed->SizeGet(), 0u);
  EXPECT_EQ(moved.BufferGet(), bytes);
  // The emptied source is still a heap object and needs its own Release. That must not touch the
  // sample, which now belongs to the buffer it was moved into.
  EXPECT_EQ(backed->Release(), -1);
  EXPECT_EQ(image->RetainCount(), 2u);
  moved = SLIBufferH264Encoded(static_cast<uint8_t*>(malloc(4)), 4);
  EXPECT_EQ(image->RetainCount(), 1u);  // move assignment released the sample
  image->Release();
}

}  // namespace
