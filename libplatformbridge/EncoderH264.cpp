/*
 * Turns pixel buffers into Annex B frames by driving one compression session and passing its
 * results to a queue it is given but does not own. SessionCreate binds the queue and must come
 * first; FrameEncode then submits a frame, and the session answers through OutputCallback, which
 * leads to Output. Output queues the frame's bytes, or an empty entry when there are none.
 * Submission and output meet in the queue pointer and in an atomic flag that asks for parameter
 * sets in front of the next good output. The flat functions at the end forward to an opaque
 * handle.
 */
#include "EncoderH264.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "EncoderH264Api.h"
#include "PLTrace.h"
#include "SLIEncH264.h"
#include "UtilEncoderH264.h"

platform::Dictionary EncoderH264::SessionProperties(float quality) {
  // Two settings here belong together: CABAC is not available in the Baseline profile, so the
  // entropy mode depends on the Main profile above it. Without frame reordering no picture waits
  // for a later one, which keeps outputs in submission order. The two key frame limits, 3600
  // frames and 60 seconds, coincide at 60 frames per second; at 30 the time limit is reached
  // first, after 1800 frames.
  return {{platform::kCompressionPropertyRealTime, true},
          {platform::kCompressionPropertyPrioritizeEncodingSpeedOverQuality, true},
          {platform::kCompressionPropertyMaxFrameDelayCount, int64_t{0}},
          {platform::kCompressionPropertyProfileLevel, std::string(platform::kProfileLevelH264MainAutoLevel)},
          {platform::kCompressionPropertyH264EntropyMode, std::string(platform::kH264EntropyModeCABAC)},
          {platform::kCompressionPropertyMaxKeyFrameInterval, int64_t{3600}},
          {platform::kCompressionPropertyMaxKeyFrameIntervalDuration, int64_t{60}},
          {platform::kCompressionPropertyAverageBitRate, int64_t{0}},
          {platform::kCompressionPropertyExpectedFrameRate, int64_t{0}},
          {platform::kCompressionPropertyAllowFrameReordering, false},
          {platform::kCompressionPropertyQuality, static_cast<double>(quality)},
          {platform::kCompressionPropertyMaxH264SliceBytes, int64_t{0}},
          {platform::kCompressionPropertyAllowOpenGOP, false}};
}

void EncoderH264::SessionCreate(QueueH264OutputBuffer* queue, int width, int height, float quality) {
  // The old session goes first, while the queue pointer still names its queue, so its pending
  // frames land there and not in the new one.
  SessionRelease();
  m_QueueH264OutputBuffer = queue;
  bHeadersSpsPpsTransmit = true;  // a new session's first output needs them
  const platform::Dictionary specification{
      {platform::kEncoderSpecificationEnableHardwareAcceleratedVideoEncoder, true},
      {platform::kEncoderSpecificationRequireHardwareAcceleratedVideoEncoder, false}};
  // The session keeps this object as its callback context, so the object must outlive the session;
  // the destructor sees to that by releasing it.
  int status =
      platform::H264SessionFactory().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), specification,
                                            &EncoderH264::OutputCallback, this, compressionSession);
  if (status != platform::kMediaOk || !compressionSession) {
    // The queue pointer stays set although there is no session, so FrameEncode can still queue an
    // empty entry for each frame.
    compressionSession.reset();
    UtilDebugTrace(LD_ERROR, "EncoderH264::H264CompressionSessionCreate Failed to create session: %d\n", status);
    return;
  }
  status = compressionSession->SetProperties(SessionProperties(quality));
  // Unlike after a failed creation, the session is kept here, and FrameEncode goes on submitting
  // to it.
  if (status != platform::kMediaOk) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::H264CompressionSessionCreate Failed to set compression properties: %d",
                   status);
    return;
  }
  status = compressionSession->PrepareToEncodeFrames();
  if (status != platform::kMediaOk)
    UtilDebugTrace(LD_ERROR, "EncoderH264::H264CompressionSessionCreate Failed to prepare session: %d", status);
}

void EncoderH264::FrameEncode(platform::PixelBuffer* pixelBuffer, bool forceKeyFrame) {
  if (!compressionSession) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::H264FrameEncode Compression session not initialized");
    EmptyOutputInsert();
    return;
  }
  platform::Dictionary options;
  if (forceKeyFrame) {
    // Set before the frame is submitted, because the output callback may run before EncodeFrame
    // returns and must already find the flag.
    bHeadersSpsPpsTransmit = true;
    options[platform::kEncodeFrameOptionForceKeyFrame] = true;
  }
  const int64_t nowUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // Time stamp and duration are in microseconds; 1000000 / 60 gives 16666 in integer arithmetic.
  // The steady clock keeps time stamps from running backwards when the system time is changed.
  const int status = compressionSession->EncodeFrame(pixelBuffer, nowUs, 1000000 / 60,
                                                     forceKeyFrame ? &options : nullptr, pixelBuffer);
  if (status != platform::kMediaOk) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::H264FrameEncode Failed to encode frame: %d", status);
    EmptyOutputInsert();
  }
}

void EncoderH264::SessionRelease() {
  if (!compressionSession) return;
  // Completing the frames runs Output for those still pending, and Output needs the queue, so the
  // pointer is cleared last.
  compressionSession->CompleteFrames();
  compressionSession->Invalidate();
  compressionSession.reset();
  m_QueueH264OutputBuffer = nullptr;
}

void EncoderH264::OutputCallback(void* outputRefCon, void*, int status, uint32_t infoFlags,
                                 platform::SampleBuffer* sample) {
  static_cast<EncoderH264*>(outputRefCon)->Output(status, infoFlags, sample);
}

// The queue is null before the first SessionCreate and after a session was released; a frame
// submitted then leaves no entry at all.
void EncoderH264::EmptyOutputInsert() {
  if (m_QueueH264OutputBuffer) m_QueueH264OutputBuffer->Insert(SLIBufferH264Encoded());
}

void EncoderH264::Output(int status, uint32_t infoFlags, platform::SampleBuffer* sample) {
  // The flag is only traced. Whether the frame gets data or an empty entry is decided by the
  // status and sample checks that follow.
  if (infoFlags & platform::kEncodeInfoFrameDropped)
    UtilDebugTrace(LD_ERROR, "EncoderH264::EncoderH264OutputCallback failed! kVTEncodeInfo_FrameDropped");
  if (status != platform::kMediaOk) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::EncoderH264OutputCallback failed! error: %d", status);
    EmptyOutputInsert();
    return;
  }
  if (!sample) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::EncoderH264OutputCallback failed! sampleBuffer == null");
    EmptyOutputInsert();
    return;
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!sample->DataBlock()) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::EncoderH264OutputCallback failed! blockBuffer=null");
    EmptyOutputInsert();
    return;
  }
  if (const int result = sample->DataPointerGet(data, length); result != platform::kMediaOk) {
    UtilDebugTrace(LD_ERROR, "EncoderH264::EncoderH264OutputCallback CMBlockBufferGetDataPointer failed! %d", result);
    EmptyOutputInsert();
    return;
  }
  // Rewrites the bytes where they lie in the sample, so both branches below, the copying one and
  // the one that refers to the sample, hand out converted data.
  UtilEncoderH264AVCCToAnnexBConvert(data, length);

  SLIBufferH264Encoded output;
  // Read and cleared in one step, so one request serves one output. The failure returns above come
  // before it and leave the request standing for the next output. A frame that is not a key frame
  // also clears it, and is copied without sets.
  if (bHeadersSpsPpsTransmit.exchange(false)) {
    UtilDebugTrace(LD_INFO, "EncoderH264::EncoderH264OutputCallback SPS PPS transmitted...");
    // Sized from the rewritten sets themselves, not from a fixed reserve.
    const std::vector<uint8_t> sets = UtilEncoderH264IsKeyFrame(sample)
                                          ? UtilEncoderH264SPSPPSPatchedGet(sample->Format().get())
                                          : std::vector<uint8_t>();
    // One spare byte keeps the request non-zero.
    auto* block = static_cast<uint8_t*>(malloc(sets.size() + length + 1));
    // With 30 bytes of sets and a frame of 1000, the block has 1031 bytes, the frame starts at
    // offset 30 and the entry's size is 1030; the spare byte is not counted.
    if (!block) {
      UtilDebugTrace(LD_ERROR, "EncoderH264::EncoderH264OutputCallback malloc failed! pOutBuffer = null\n");
      EmptyOutputInsert();
      return;
    }
    if (!sets.empty()) memcpy(block, sets.data(), sets.size());
    if (length) memcpy(block + sets.size(), data, length);
    output = SLIBufferH264Encoded(block, sets.size() + length);
  } else {
    // No copy is made: the entry points into the sample and retains it, which keeps the bytes
    // valid after this callback returns.
    output = SLIBufferH264Encoded(data, length, sample);
  }
  m_QueueH264OutputBuffer->Insert(std::move(output));
  // Counts outputs queued with a sample's data; empty entries are left out, so the count can lag
  // behind the frames submitted.
  ++m_frameCount;
}

EncoderH264* EncoderH264ManagerCreate() { return new (std::nothrow) EncoderH264(); }

// Deleting releases the session, which may still deliver pending frames, so the queue must be
// alive at this point.
void EncoderH264ManagerRelease(EncoderH264* encoder) { delete encoder; }

void EncoderH264SessionCreate(EncoderH264* encoder, QueueH264OutputBuffer* queue, int width, int height,
                              float quality) {
  if (encoder) encoder->SessionCreate(queue, width, height, quality);
}

void EncoderH264FrameEncode(EncoderH264* encoder, platform::PixelBuffer* pixelBuffer, bool forceKeyFrame) {
  if (encoder) encoder->FrameEncode(pixelBuffer, forceKeyFrame);
}

void EncoderH264SessionRelease(EncoderH264* encoder) {
  if (encoder) encoder->SessionRelease();
}
