#pragma once
// Compression-session stand-in (the VTCompressionSession family): properties
// set as one dictionary, frames submitted asynchronously, and each frame's
// output delivered to a callback on the session's own thread as a sample
// holding length-prefixed NAL units, with a NotSync attachment on non-key
// frames and a format description carrying the SPS and PPS.
#include <cstdint>
#include <memory>

#include "PlatformMediaBuffers.h"

namespace platform {

constexpr int kCompressionErrorSessionInvalid = -12903;
constexpr int kCompressionErrorPropertyNotSupported = -12900;
constexpr int kCompressionErrorEncodeFailed = -12902;

constexpr uint32_t kEncodeInfoFrameDropped = 1u << 1;

// Encoder-specification keys.
inline constexpr const char* kEncoderSpecificationEnableHardwareAcceleratedVideoEncoder =
    "EnableHardwareAcceleratedVideoEncoder";
inline constexpr const char* kEncoderSpecificationRequireHardwareAcceleratedVideoEncoder =
    "RequireHardwareAcceleratedVideoEncoder";

// Compression property keys and values.
inline constexpr const char* kCompressionPropertyRealTime = "RealTime";
inline constexpr const char* kCompressionPropertyPrioritizeEncodingSpeedOverQuality =
    "PrioritizeEncodingSpeedOverQuality";
inline constexpr const char* kCompressionPropertyMaxFrameDelayCount = "MaxFrameDelayCount";
inline constexpr const char* kCompressionPropertyProfileLevel = "ProfileLevel";
inline constexpr const char* kCompressionPropertyH264EntropyMode = "H264EntropyMode";
inline constexpr const char* kCompressionPropertyMaxKeyFrameInterval = "MaxKeyFrameInterval";
inline constexpr const char* kCompressionPropertyMaxKeyFrameIntervalDuration = "MaxKeyFrameIntervalDuration";
inline constexpr const char* kCompressionPropertyAverageBitRate = "AverageBitRate";
inline constexpr const char* kCompressionPropertyExpectedFrameRate = "ExpectedFrameRate";
inline constexpr const char* kCompressionPropertyAllowFrameReordering = "AllowFrameReordering";
inline constexpr const char* kCompressionPropertyQuality = "Quality";
inline constexpr const char* kCompressionPropertyMaxH264SliceBytes = "MaxH264SliceBytes";
inline constexpr const char* kCompressionPropertyAllowOpenGOP = "AllowOpenGOP";
inline constexpr const char* kProfileLevelH264MainAutoLevel = "H264_Main_AutoLevel";
inline constexpr const char* kH264EntropyModeCABAC = "CABAC";
inline constexpr const char* kH264EntropyModeCAVLC = "CAVLC";

// Frame-option key.
inline constexpr const char* kEncodeFrameOptionForceKeyFrame = "ForceKeyFrame";

// Called once per submitted frame. A dropped frame has the dropped flag and,
// normally, no sample; a failed one a non-zero status. The sample is only
// borrowed: retain it to keep it.
using H264OutputCallback = void (*)(void* outputRefCon, void* sourceFrameRefCon, int status, uint32_t infoFlags,
                                    SampleBuffer* sample);

class IH264Session {
 public:
  virtual ~IH264Session() = default;
  // Applies all properties or none; kCompressionErrorPropertyNotSupported for
  // an unknown key or a value the encoder cannot honour.
  virtual int SetProperties(const Dictionary& properties) = 0;
  virtual int PrepareToEncodeFrames() = 0;
  // Queues one frame (the image is retained until it is encoded).
  virtual int EncodeFrame(PixelBuffer* image, int64_t presentationTimeUs, int64_t durationUs,
                          const Dictionary* frameOptions, void* sourceFrameRefCon) = 0;
  // Returns once every queued frame's callback has returned.
  virtual int CompleteFrames() = 0;
  // Ends the session; frames still queued are discarded without a callback.
  virtual void Invalidate() = 0;
};

class IH264SessionFactory {
 public:
  virtual ~IH264SessionFactory() = default;
  virtual int Create(uint32_t width, uint32_t height, const Dictionary& encoderSpecification,
                     H264OutputCallback callback, void* outputRefCon, std::unique_ptr<IH264Session>& session) = 0;
};

// The process-wide session factory: libx264 unless a test installed another.
IH264SessionFactory& H264SessionFactory();
// Installs a factory (tests); nullptr restores the libx264 one.
void H264SessionFactorySet(IH264SessionFactory* factory);

}  // namespace platform
