#pragma once
// One compression session delivering Annex B frames into an output queue,
// with the parameter sets in front of the first output and of every output
// that follows a forced key frame.
#include <atomic>
#include <cstdint>
#include <memory>

#include "PlatformH264Session.h"

class QueueH264OutputBuffer;

class EncoderH264 {
 public:
  EncoderH264() = default;
  ~EncoderH264() { SessionRelease(); }
  EncoderH264(const EncoderH264&) = delete;
  EncoderH264& operator=(const EncoderH264&) = delete;

  void SessionCreate(QueueH264OutputBuffer* queue, int width, int height, float quality);
  void FrameEncode(platform::PixelBuffer* pixelBuffer, bool forceKeyFrame);
  void SessionRelease();
  uint64_t FrameCountGet() const { return m_frameCount.load(); }
  // The properties every session gets, in one dictionary.
  static platform::Dictionary SessionProperties(float quality);

 private:
  static void OutputCallback(void* outputRefCon, void* sourceFrameRefCon, int status, uint32_t infoFlags,
                             platform::SampleBuffer* sample);
  void Output(int status, uint32_t infoFlags, platform::SampleBuffer* sample);
  // One entry per frame keeps OutputGet paired with its Submit.
  void EmptyOutputInsert();

  QueueH264OutputBuffer* m_QueueH264OutputBuffer = nullptr;
  std::atomic<uint64_t> m_frameCount{0};
  std::atomic<bool> bHeadersSpsPpsTransmit{true};
  std::unique_ptr<platform::IH264Session> compressionSession;
};
