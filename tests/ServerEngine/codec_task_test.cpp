/*
 * Runs the encode tasks directly, with no scheduler, on a 640x480 frame. Execute does the work,
 * and ResultGet then hands out the encoded buffer with the rectangle and pitch that describe it.
 * True from Execute does not promise a buffer: the GPU tasks also end as done when the library
 * call fails, and only the log line tells.
 */
#include <gtest/gtest.h>

#include "JpegCompare.h"
#include "LogCapture.h"
#include "SETaskEncode.h"
#include "SEUtil.h"
#include "ScreenLikeFrame.h"

namespace {

// Context and frame are made anew for each test. The tasks are locals of the test body, so they
// are gone before TearDown releases what they point to.
class CodecTask : public ::testing::Test {
 protected:
  void SetUp() override {
    SEUtilDebugLevelSet(1, 0, nullptr);
    m_Context = srvLibImgContextGet(nullptr);
    ASSERT_TRUE(m_Context->Initialize());
    m_Frame = platform::PixelBuffer::Create(640, 480);
    ScreenLikeFrameFill(m_Frame->BaseAddress(), 640, 480, m_Frame->BytesPerRow());
  }
  void TearDown() override {
    m_Frame->Release();
    m_Context->Release();
    SEUtilDebugLevelSet(0, 0, nullptr);
  }
  // Steps by BytesPerRow because rows may be padded beyond 640 * 4 bytes; (14, 100) is 100 rows
  // plus 56 bytes in.
  const uint8_t* At(int32_t x, int32_t y) const { return m_Frame->BaseAddress() + y * m_Frame->BytesPerRow() + x * 4; }
  uint32_t Pitch() const { return static_cast<uint32_t>(m_Frame->BytesPerRow()); }

  IsrvLibImgContext* m_Context = nullptr;
  platform::PixelBuffer* m_Frame = nullptr;
};

TEST_F(CodecTask, JpegTaskEncodesItsFragment) {
  // Left, top, right, bottom: 400 - 14 = 386 wide and 228 - 100 = 128 high. The task gets two
  // pitches: the source's, for reading, and 640 * 4, which ResultGet returns.
  const _RECT fragment{14, 100, 400, 228};
  SETaskEncodeJpegCpu task(m_Context, At(14, 100), Pitch(), 640 * 4, fragment, 0, 90);
  ASSERT_TRUE(task.Execute());
  _RECT r{};
  int32_t pitch = 0;
  IsrvLibImgBufferEncoded* jpeg = task.ResultGet(r, pitch);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(r, fragment);
  EXPECT_EQ(pitch, 640 * 4);
  // The source pointer starts at the fragment's first pixel but keeps the pitch of the whole
  // frame.
  const JpegComparison result = JpegCompareWithSource(jpeg->BufferGet(), jpeg->SizeGet(), At(14, 100), Pitch());
  EXPECT_EQ(result.width, 386);
  EXPECT_EQ(result.height, 128);
  EXPECT_GE(result.psnr, 32);
}

TEST_F(CodecTask, RawTaskCopiesRowsAndKeepsThemAfterTheFrameChanges) {
  SETaskEncodeOff task(m_Context, At(0, 64), Pitch(), {0, 64, 640, 128});
  ASSERT_TRUE(task.Execute());
  _RECT r{};
  int32_t pitch = 0;
  IsrvLibImgBufferEncoded* rows = task.ResultGet(r, pitch);
  ASSERT_NE(rows, nullptr);
  // Rows 64 to 127 are copied at full pitch, padding included.
  EXPECT_EQ(rows->SizeGet(), 64u * Pitch());
  EXPECT_EQ(pitch, static_cast<int32_t>(Pitch()));
  const uint8_t before = At(5, 70)[0];
  // Byte 20 is pixel 5 of frame row 70, which is row 70 - 64 = 6 of the copy. Flipping all its
  // bits means an untouched copy holds the exact complement.
  m_Frame->BaseAddress()[70 * Pitch() + 20] ^= 0xFF;
  EXPECT_EQ(rows->BufferGet()[6 * Pitch() + 20], static_cast<uint8_t>(~m_Frame->BaseAddress()[70 * Pitch() + 20]));
  EXPECT_EQ(rows->BufferGet()[6 * Pitch()], before);
}

TEST_F(CodecTask, DefaultsAndResultShapes) {
  platform::PixelBufferRef pixels = nullptr;
  IsrvLibImgBufferRgbGpu* gpu = m_Context->BufferRgbGpuCreate(640, 480, pixels);
  LogCapture log;
  SETaskEncodeMftH264 h264(m_Context, gpu, {0, 0, 64, 64}, 640, 480);
  // No picture, but a context: the task still ends as done.
  EXPECT_TRUE(h264.Execute());
  EXPECT_TRUE(log.Contains("SETaskEncodeMftH264::Execute failed! m_pContextImagingLib->EncodeH264\n"));
  _RECT r{};
  int32_t pitch = 0;
  EXPECT_EQ(h264.ResultGet(r, pitch), nullptr);
  // The rectangle is the whole picture, not the 64x64 fragment passed in.
  EXPECT_EQ(r, (_RECT{0, 0, 640, 480}));
  EXPECT_EQ(pitch, 640 * 4);

  SETaskEncodeYuvGpu yuvGpu(m_Context, gpu, 640, 480, 2, {0, 0, 64, 64});
  EXPECT_TRUE(yuvGpu.Execute());
  EXPECT_TRUE(log.Contains("SETaskEncodeYuvGpu::Execute failed! m_pContextImagingLib->EncodeYuvGpu\n"));
  yuvGpu.ResultGet(r, pitch);
  EXPECT_EQ(pitch, 640 * 4);

  SETaskEncodeYuvCpu yuvCpu(m_Context, At(0, 0), Pitch(), {0, 0, 100, 64});
  // Unlike the GPU tasks, this one reports the library's failure. ResultGet still fills in the
  // pitch, taken from the rectangle: 100 pixels * 4 = 400, not the source pitch.
  EXPECT_FALSE(yuvCpu.Execute());
  EXPECT_TRUE(log.Contains("SETaskEncodeYuvCpu::Execute failed! m_pContextImagingLib->EncodeYuvCpu\n"));
  yuvCpu.ResultGet(r, pitch);
  EXPECT_EQ(pitch, 400);
  gpu->Release();
}

TEST_F(CodecTask, MissingContextFailsEveryTask) {
  LogCapture log;
  const _RECT r{0, 0, 64, 64};
  SETaskEncodeJpegCpu jpeg(nullptr, At(0, 0), Pitch(), 2560, r);
  SETaskEncodeMftH264 h264(nullptr, nullptr, r, 64, 64);
  SETaskEncodeOff raw(nullptr, At(0, 0), Pitch(), r);
  SETaskEncodeYuvCpu yuvCpu(nullptr, At(0, 0), Pitch(), r);
  SETaskEncodeYuvGpu yuvGpu(nullptr, nullptr, 64, 64, 2, r);
  // Two of these also have a null GPU buffer, yet each must name the context, so that check comes
  // first.
  for (SETaskBase* task : std::initializer_list<SETaskBase*>{&jpeg, &h264, &raw, &yuvCpu, &yuvGpu})
    EXPECT_FALSE(task->Execute());
  for (const char* name :
       {"SETaskEncodeJpegCpu", "SETaskEncodeMftH264", "SETaskEncodeOff", "SETaskEncodeYuvCpu", "SETaskEncodeYuvGpu"})
    EXPECT_TRUE(log.Contains(std::string(name) + "::Execute failed! nullptr == m_pContextImagingLib\n")) << name;
}

TEST_F(CodecTask, JpegTaskWithoutPixelsFails) {
  LogCapture log;
  SETaskEncodeJpegCpu task(m_Context, nullptr, Pitch(), 2560, {0, 0, 64, 64});
  EXPECT_FALSE(task.Execute());
  // With a context present the failure comes from the encoder call, and the log names that call
  // instead.
  EXPECT_TRUE(log.Contains("SETaskEncodeJpegCpu::Execute failed! m_pContextImagingLib->EncodeJpegCpuFromRgb\n"));
}

}  // namespace
