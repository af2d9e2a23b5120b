/*
 * Drives a 64x48 x264 session and checks what its callback delivers. Frames go in through Encode,
 * the callback turns each sample into an Output in the Collector, and the tests read that list
 * once CompleteFrames or Invalidate has returned. The callback runs on a thread other than the
 * caller's, so appending to the list takes a lock.
 */
#include "PlatformH264SessionX264.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using platform::Dictionary;

// What one callback delivered, held by value or shared ownership so that it can be examined after
// the sample is gone.
struct Output {
  int status;
  uint32_t flags;
  bool key;
  std::vector<uint8_t> data;
  std::shared_ptr<const platform::FormatDescription> format;
  std::thread::id thread;
};

struct Collector {
  std::mutex lock;
  std::vector<Output> outputs;

  // The session gets a plain function pointer, so the collector travels as refCon. A null sample
  // still gives an entry, with key false, no data and no format.
  static void Callback(void* refCon, void*, int status, uint32_t flags, platform::SampleBuffer* sample) {
    auto* self = static_cast<Collector*>(refCon);
    Output out{status, flags, false, {}, nullptr, std::this_thread::get_id()};
    if (sample) {
      const platform::Dictionary* first = sample->Attachments()->front().AsDictionary();
      // A sample is marked only when it is not a sync frame, so the missing attachment is what
      // means key frame.
      out.key = first->find(platform::kSampleAttachmentNotSync) == first->end();
      out.data = *sample->DataBlock();
      out.format = sample->Format();
    }
    std::lock_guard guard(self->lock);
    self->outputs.push_back(std::move(out));
  }
};

class X264SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session keeps reporting to m_Collector's address, so the collector must outlive it.
    ASSERT_EQ(platform::X264SessionFactory().Create(64, 48, {}, &Collector::Callback, &m_Collector, m_Session),
              platform::kMediaOk);
    m_Image = platform::PixelBuffer::Create(64, 48);
  }
  void TearDown() override {
    // The session goes first, while the image and the collector it works with still exist.
    m_Session.reset();
    m_Image->Release();
  }
  int Encode(int64_t ptsUs, bool force = false) {
    Dictionary options{{platform::kEncodeFrameOptionForceKeyFrame, force}};
    return m_Session->EncodeFrame(m_Image, ptsUs, 16667, &options, nullptr);
  }

  Collector m_Collector;
  std::unique_ptr<platform::IH264Session> m_Session;
  platform::PixelBuffer* m_Image = nullptr;
};

TEST_F(X264SessionTest, RefusesWhatItCannotHonour) {
  // The last dictionary pairs a valid quality with a bad interval: one bad entry refuses the whole
  // set. The same quality is accepted alone below.
  for (const Dictionary& bad :
       {Dictionary{{"NoSuchKey", true}}, Dictionary{{platform::kCompressionPropertyQuality, 1.5}},
        Dictionary{{platform::kCompressionPropertyProfileLevel, std::string("H264_High_AutoLevel")}},
        Dictionary{{platform::kCompressionPropertyH264EntropyMode, int64_t{1}}},
        Dictionary{{platform::kCompressionPropertyQuality, 0.5},
                   {platform::kCompressionPropertyMaxKeyFrameInterval, -1}}})
    EXPECT_EQ(m_Session->SetProperties(bad), platform::kCompressionErrorPropertyNotSupported);
  EXPECT_EQ(m_Session->SetProperties({{platform::kCompressionPropertyQuality, 0.5}}), platform::kMediaOk);
  platform::PixelBuffer* wrongSize = platform::PixelBuffer::Create(32, 48);
  EXPECT_EQ(m_Session->EncodeFrame(wrongSize, 0, 0, nullptr, nullptr), platform::kMediaErrorInvalidArgument);
  wrongSize->Release();
  EXPECT_EQ(m_Session->EncodeFrame(nullptr, 0, 0, nullptr, nullptr), platform::kMediaErrorInvalidArgument);
}

TEST_F(X264SessionTest, KeyFramesWhenForcedOrDue) {
  ASSERT_EQ(m_Session->SetProperties({{platform::kCompressionPropertyMaxKeyFrameInterval, int64_t{4}},
                                      {platform::kCompressionPropertyMaxKeyFrameIntervalDuration, int64_t{60}}}),
            platform::kMediaOk);
  ASSERT_EQ(m_Session->PrepareToEncodeFrames(), platform::kMediaOk);
  constexpr int64_t kSecond = 1000000;
  // Frame 4 is due by count; frame 6 is forced; frame 7 comes 60 s after it.
  const int64_t times[] = {0, 1, 2, 3, 4, 5, 6, 6 + 60 * kSecond, 7 + 60 * kSecond};
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Encode(times[i], i == 6), platform::kMediaOk);
  ASSERT_EQ(m_Session->CompleteFrames(), platform::kMediaOk);
  std::vector<bool> keys;
  for (const Output& out : m_Collector.outputs) keys.push_back(out.key);
  // A key frame restarts the count: were it still counted from frame 4, frame 8 would be due (4 +
  // 4), yet it is expected not to be one. Frame 7 comes exactly 60 s after frame 6, so reaching
  // the duration is enough.
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, false, true, false, true, true, false}));
}

TEST_F(X264SessionTest, OutputsAreLengthPrefixedWithParameterSetsApart) {
  ASSERT_EQ(Encode(0), platform::kMediaOk);
  ASSERT_EQ(Encode(1), platform::kMediaOk);
  ASSERT_EQ(m_Session->CompleteFrames(), platform::kMediaOk);
  ASSERT_EQ(m_Collector.outputs.size(), 2u);
  for (const Output& out : m_Collector.outputs) {
    EXPECT_EQ(out.status, platform::kMediaOk);
    EXPECT_EQ(out.flags, 0u);
    EXPECT_NE(out.thread, std::this_thread::get_id());
    // Walk the 4-byte lengths to the exact end; no parameter sets inside.
    size_t offset = 0;
    while (offset + 4 <= out.data.size()) {
      // The length is big-endian and excludes its own four bytes: 00 00 01 2C is 300, so the next
      // unit starts 304 bytes on.
      const size_t length = (size_t{out.data[offset]} << 24) | (out.data[offset + 1] << 16) |
                            (out.data[offset + 2] << 8) | out.data[offset + 3];
      ASSERT_GT(length, 0u);
      // The low five bits of a unit's first byte are its H.264 type; 7 is a sequence parameter set
      // and 8 a picture parameter set.
      const uint8_t type = out.data[offset + 4] & 0x1F;
      EXPECT_NE(type, 7);
      EXPECT_NE(type, 8);
      offset += 4 + length;
    }
    // A length that runs past the data, or stray bytes after the last unit, would make these
    // differ.
    EXPECT_EQ(offset, out.data.size());
    ASSERT_NE(out.format, nullptr);
    ASSERT_EQ(out.format->ParameterSetCount(), 2u);
    const uint8_t* set = nullptr;
    size_t size = 0;
    ASSERT_TRUE(out.format->ParameterSetAt(0, set, size));
    // 0x67 & 0x1F is 7 and 0x68 & 0x1F is 8, so the sequence set comes at index 0 and the picture
    // set at index 1.
    EXPECT_EQ(set[0], 0x67);
    EXPECT_EQ(set[1], 77);  // Main profile
    ASSERT_TRUE(out.format->ParameterSetAt(1, set, size));
    EXPECT_EQ(set[0], 0x68);
  }
}

TEST_F(X264SessionTest, InvalidatedSessionRefusesWork) {
  ASSERT_EQ(Encode(0), platform::kMediaOk);
  m_Session->Invalidate();
  EXPECT_EQ(Encode(1), platform::kCompressionErrorSessionInvalid);
  EXPECT_EQ(m_Session->CompleteFrames(), platform::kCompressionErrorSessionInvalid);
  EXPECT_EQ(m_Session->SetProperties({}), platform::kCompressionErrorSessionInvalid);
  // The frame accepted before the invalidation may or may not have come out; the refused one must
  // add nothing.
  EXPECT_LE(m_Collector.outputs.size(), 1u);
}

}  // namespace
