#pragma once
// H.264 encoder of the image library: a regular and a high-quality
// compression session feeding one output queue, only one of which holds
// reference frames at a time. Every submitted frame yields
// exactly one queue entry (empty when the frame produced no data), which
// OutputGet hands out in submission order as an Annex B frame.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>

#include "IsrvLibImgBufferEncoded.h"
#include "PLSEventManualReset.h"

namespace platform {
class PixelBuffer;
class SampleBuffer;
}  // namespace platform

class EncoderH264;

// An encoded frame: either a heap block it owns (freed with free()) or bytes
// inside a sample buffer it keeps retained.
class SLIBufferH264Encoded : public IsrvLibImgBufferEncoded {
 public:
  SLIBufferH264Encoded() = default;
  // Takes ownership of a malloc'ed block.
  SLIBufferH264Encoded(uint8_t* data, uint64_t size);
  // Refers to bytes inside the sample, which it retains.
  SLIBufferH264Encoded(uint8_t* data, uint64_t size, platform::SampleBuffer* sample);
  SLIBufferH264Encoded(SLIBufferH264Encoded&& other) noexcept;
  SLIBufferH264Encoded& operator=(SLIBufferH264Encoded&& other) noexcept;
  SLIBufferH264Encoded(const SLIBufferH264Encoded&) = delete;
  SLIBufferH264Encoded& operator=(const SLIBufferH264Encoded&) = delete;
  ~SLIBufferH264Encoded() override;

  int32_t AddRef() override;
  // Deletes the object when the count drops to 0 or below.
  int32_t Release() override;
  uint8_t* BufferGet() override { return m_pData; }
  uint32_t SizeGet() override { return static_cast<uint32_t>(m_Size); }

 private:
  void Drop();

  std::atomic<int32_t> m_RefCount{0};
  uint8_t* m_pData = nullptr;
  uint64_t m_Size = 0;
  platform::SampleBuffer* m_SampleBuffer = nullptr;
  bool m_bSampleBacked = false;
};

class QueueH264OutputBuffer {
 public:
  QueueH264OutputBuffer();
  ~QueueH264OutputBuffer();
  QueueH264OutputBuffer(const QueueH264OutputBuffer&) = delete;
  QueueH264OutputBuffer& operator=(const QueueH264OutputBuffer&) = delete;

  // Queues at the back, then sets the arrival event when one is attached.
  void Insert(SLIBufferH264Encoded&& buffer);
  // Moves the front entry into out; false when empty.
  bool Remove(SLIBufferH264Encoded* out);
  void Clear();
  void ArrivalEventSet(PLSEventManualReset* event);

 private:
  pthread_mutex_t m_Mutex;
  std::deque<SLIBufferH264Encoded> m_Buffers;
  PLSEventManualReset* m_pEventArrival = nullptr;
};

class SLIEncH264 {
 public:
  SLIEncH264() = default;
  // Releases the encoders too: a session left running would deliver into the
  // destroyed queue.
  ~SLIEncH264() { Uninitialize(); }
  SLIEncH264(const SLIEncH264&) = delete;
  SLIEncH264& operator=(const SLIEncH264&) = delete;

  // quality 1..100. False only when the regular encoder cannot be created.
  bool Initialize(uint32_t width, uint32_t height, uint32_t quality);
  void Uninitialize();
  // A high-quality frame is a key frame from the high-quality session.
  bool Submit(platform::PixelBuffer* pixelBuffer, bool highQuality);
  // The next regular frame is a key frame (a viewer lost frames).
  void KeyFrameForce() { m_bRegularKeyFrameForce = true; }
  // The output of the oldest submitted frame not yet taken; false when that
  // frame produced no data or none arrived within the wait limit.
  bool OutputGet(SLIBufferH264Encoded* out);

  static constexpr uint32_t kOutputWaitDefaultMs = 5000;
  void OutputWaitLimitSet(uint32_t milliseconds) { m_OutputWaitMs = milliseconds; }

 private:
  // An encoder without a session.
  EncoderH264* Create_();
  void SessionCreate_(EncoderH264* encoder, float quality);
  void Destroy_(EncoderH264*& encoder);
  // Before the encoder encodes: the other one's session is given back if it
  // holds frames, and this one's is made if it has none.
  void SessionsSwitch_(EncoderH264* encoder, bool highQuality);

  EncoderH264* m_pEncoderRegular = nullptr;
  EncoderH264* m_pEncoderHighQuality = nullptr;
  // The encoder whose session encoded last (and so holds reference frames),
  // and which encoders have no session (given back, or not made yet).
  EncoderH264* m_pEncoderHolding = nullptr;
  bool m_bSessionRegularAbsent = false;
  bool m_bSessionHighQualityAbsent = false;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
  float m_QualityRegular = 0;
  QueueH264OutputBuffer m_QueueH264OutputBuffer;
  PLSEventManualReset m_hEventH264OutputAvailable{false};
  // A high-quality key frame resets the decoder's references, so the next
  // regular frame must be a key frame of its own session.
  bool m_bRegularKeyFrameForce = false;
  // Frames whose OutputGet gave up waiting; their late entries are skipped.
  uint32_t m_OutputsAbandoned = 0;
  uint32_t m_OutputWaitMs = kOutputWaitDefaultMs;
};
