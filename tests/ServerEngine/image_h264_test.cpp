/*
 * Drives H.264 encoding of one 640x480 buffer through the image context, with a fake session
 * factory standing in for the platform encoder. EncoderH264Create opens the regular session, and
 * each encode call then submits a frame and returns an encoded buffer or null. The factory records
 * sessions in creation order with their properties and per-frame key-frame flags, which the tests
 * read to see where a frame went. A last test takes the same path through an encode task.
 */
#include <gtest/gtest.h>

#include "FakeH264Session.h"
#include "LogCapture.h"
#include "PLTrace.h"
#include "SETaskEncode.h"
#include "SEUtil.h"

namespace {

// The factory is installed before the context exists and removed only after its release, so
// sessions are opened and closed against the fake. The buffer came from the context and is
// released before it.
class ImageH264 : public ::testing::Test {
 protected:
  void SetUp() override {
    SLIUtilDebugLevelSet(1, nullptr);
    platform::H264SessionFactorySet(&m_Factory);
    m_Context = srvLibImgContextGet(nullptr);
    ASSERT_TRUE(m_Context->Initialize());
    m_Buffer = m_Context->BufferRgbGpuCreate(640, 480, m_Pixels);
    ASSERT_NE(m_Buffer, nullptr);
  }
  void TearDown() override {
    m_Buffer->Release();
    m_Context->Release();
    platform::H264SessionFactorySet(nullptr);
    SLIUtilDebugLevelSet(0, nullptr);
  }
  // Encodes the full image with a pitch of 2560 bytes, 4 per pixel. A non-null result belongs to
  // the caller, who must release it.
  IsrvLibImgBufferEncoded* Encode(uint32_t quality, bool highQuality) {
    return m_Context->EncodeH264(m_Buffer, 640, 480, 640 * 4, quality, {0, 0, 640, 480}, highQuality);
  }

  platform::FakeH264SessionFactory m_Factory;
  IsrvLibImgContext* m_Context = nullptr;
  platform::PixelBufferRef m_Pixels = nullptr;
  IsrvLibImgBufferRgbGpu* m_Buffer = nullptr;
};

TEST_F(ImageH264, CreateRefusesZeroArgumentsWithoutTouchingTheEncoder) {
  LogCapture log;
  EXPECT_FALSE(m_Context->EncoderH264Create(640, 480, 70, 0));
  EXPECT_FALSE(m_Context->EncoderH264Create(640, 480, 0, 60));
  EXPECT_FALSE(m_Context->EncoderH264Create(0, 480, 70, 60));
  EXPECT_EQ(log.Lines("SLIContext::EncoderH264Create failed! Invalid parameters\n").size(), 3u);
  EXPECT_TRUE(m_Factory.Sessions().empty());
}

TEST_F(ImageH264, FramesEncodeAndHighQualityRequestsForceKeyFrames) {
  ASSERT_TRUE(m_Context->EncoderH264Create(640, 480, 80, 60));
  ASSERT_EQ(m_Factory.Sessions().size(), 1u);  // the high-quality one comes with its first frame
  // Quality 100 alone does not leave the regular session: the third frame still goes there,
  // unforced. Only 100 together with the high-quality flag opens the second session.
  for (auto [quality, highQuality] : {std::pair{80u, false}, {80u, true}, {100u, false}, {100u, true}, {80u, false}}) {
    IsrvLibImgBufferEncoded* frame = Encode(quality, highQuality);
    ASSERT_NE(frame, nullptr) << quality << " " << highQuality;
    EXPECT_GT(frame->SizeGet(), 4u);
    EXPECT_EQ(frame->BufferGet()[0], 0);  // Annex B start code
    // A result of 0 shows the caller held the last reference, so the context keeps none on a frame
    // it has handed out.
    EXPECT_EQ(frame->Release(), 0);
  }
  // The regular session got the first three, the high-quality request below
  // 100 (a refresh) as a key frame; the next regular one, made after the
  // high-quality frame, the last (as a key frame).
  const auto sessions = m_Factory.Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].forceFlags, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(sessions[1].forceFlags, (std::vector<bool>{true}));
  EXPECT_EQ(sessions[2].forceFlags, (std::vector<bool>{true}));
  m_Context->EncoderH264Destroy();
  // Sessions() is asked again because the local list is a copy taken before the destroy.
  EXPECT_TRUE(m_Factory.Sessions()[0].invalidated);
}

TEST_F(ImageH264, QualityAboveHundredIsClamped) {
  ASSERT_TRUE(m_Context->EncoderH264Create(640, 480, 250, 60));
  // The session receives quality as a fraction, and 250 arrives as 0.99 rather than 2.5 or 1.0.
  double quality = 0;
  ASSERT_TRUE(m_Factory.Sessions()[0].properties.at(platform::kCompressionPropertyQuality).AsNumber(quality));
  EXPECT_NEAR(quality, 0.99, 1e-6);
}

TEST_F(ImageH264, FrameWithoutOutputGivesNoBufferAndTheNextWorks) {
  LogCapture log;
  ASSERT_TRUE(m_Context->EncoderH264Create(640, 480, 70, 60));
  // The script covers one frame, so the second encode gets normal output from the same encoder
  // without creating it again.
  m_Factory.Script({platform::FakeH264FrameAction::Dropped});
  EXPECT_EQ(Encode(70, false), nullptr);
  EXPECT_TRUE(log.Contains("SLIContext::EncodeH264 failed! m_EncoderH264.OutputGet\n"));
  IsrvLibImgBufferEncoded* next = Encode(70, false);
  ASSERT_NE(next, nullptr);
  next->Release();
}

TEST_F(ImageH264, WithoutEncoderOrBufferNothingIsSubmitted) {
  LogCapture log;
  // No encoder was created here, so both calls fail at the submit step, the second with a null
  // buffer as well; each logs one line.
  EXPECT_EQ(Encode(70, false), nullptr);
  EXPECT_EQ(m_Context->EncodeH264(nullptr, 640, 480, 2560, 70, {0, 0, 640, 480}, false), nullptr);
  EXPECT_EQ(log.Lines("SLIContext::EncodeH264 failed! m_EncoderH264.Submit\n").size(), 2u);
}

TEST_F(ImageH264, TaskHandsOverTheFrameForTheWholeSection) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  ASSERT_TRUE(m_Context->EncoderH264Create(640, 480, 70, 60));
  // The section is only 64x64, but the result rectangle is the full 640x480, since an encoded
  // frame covers the whole image. Quality 100 with the flag set sends it to the high-quality
  // session, index 1, as a key frame.
  SETaskEncodeMftH264 task(m_Context, m_Buffer, {0, 0, 64, 64}, 640, 480, 2, 100, true);
  ASSERT_TRUE(task.Execute());
  _RECT r{};
  int32_t pitch = 0;
  ASSERT_NE(task.ResultGet(r, pitch), nullptr);
  EXPECT_EQ(r, (_RECT{0, 0, 640, 480}));
  EXPECT_TRUE(m_Factory.Sessions()[1].forceFlags.at(0));
  SEUtilDebugLevelSet(0, 0, nullptr);
}

}  // namespace
