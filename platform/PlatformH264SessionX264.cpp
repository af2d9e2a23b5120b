/*
 * Encodes 32-bit BGRA images to H.264 through libx264, with one worker thread per session.
 * Properties collect in an X264Settings until the first prepare or encode call turns them into
 * encoder parameters, opens the encoder and starts the worker; after that they are fixed. Callers
 * queue retained images under m_Lock, and the worker takes them in order, converts them to I420,
 * encodes them and calls the output callback without holding the lock. Invalidate ends the worker,
 * discards what is still queued and then frees the encoder.
 */
#include "PlatformH264SessionX264.h"

#include <libyuv.h>
#include <x264.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {

// Constant rate factor for a session quality of 0 (worst) to 1 (best).
double X264RateFactorFromQuality(double quality) { return 40.0 - 30.0 * std::clamp(quality, 0.0, 1.0); }

// Takes a bool or a number, any nonzero number being true. On failure out keeps the caller's
// value.
bool FlagValue(const DictValue& value, bool& out) {
  if (const auto* b = std::get_if<bool>(&value.value)) {
    out = *b;
    return true;
  }
  double number = 0;
  if (!value.AsNumber(number)) return false;
  out = number != 0;
  return true;
}

// Both bounds are inclusive, and NaN fails the comparisons. The number is stored before the range
// test, so a refused value can remain in out.
bool NumberValue(const DictValue& value, double low, double high, double& out) {
  return value.AsNumber(out) && out >= low && out <= high;
}

bool StringValue(const DictValue& value, std::initializer_list<const char*> accepted, std::string& out) {
  const auto* s = std::get_if<std::string>(&value.value);
  if (!s) return false;
  for (const char* a : accepted)
    if (*s == a) {
      out = *s;
      return true;
    }
  return false;
}

// Maps one property onto the settings; false when the key is unknown or the
// value cannot be honoured.
bool ApplyProperty(const std::string& key, const DictValue& value, X264Settings& s) {
  double number = 0;
  bool flag = false;
  std::string text;
  // The value must still read as a flag, but false is accepted too and changes nothing.
  if (key == kCompressionPropertyRealTime) return FlagValue(value, flag);  // always real time
  if (key == kCompressionPropertyPrioritizeEncodingSpeedOverQuality) return FlagValue(value, s.speedOverQuality);
  // Output never lags its frame, which satisfies any delay limit.
  if (key == kCompressionPropertyMaxFrameDelayCount) return NumberValue(value, -1, 1e9, number);
  // The single accepted level matches the "main" profile that X264ParamFill applies.
  if (key == kCompressionPropertyProfileLevel) return StringValue(value, {kProfileLevelH264MainAutoLevel}, text);
  if (key == kCompressionPropertyH264EntropyMode) {
    if (!StringValue(value, {kH264EntropyModeCABAC, kH264EntropyModeCAVLC}, text)) return false;
    s.cabac = text == kH264EntropyModeCABAC;
    return true;
  }
  if (key == kCompressionPropertyMaxKeyFrameInterval) {
    // The upper bound keeps the cast to int in range. The cast truncates, so 0.5 becomes 0, which
    // means no limit.
    if (!NumberValue(value, 0, X264_KEYINT_MAX_INFINITE, number)) return false;
    s.maxKeyFrameInterval = static_cast<int>(number);
    return true;
  }
  if (key == kCompressionPropertyMaxKeyFrameIntervalDuration)
    return NumberValue(value, 0, 1e9, s.maxKeyFrameIntervalSeconds);
  if (key == kCompressionPropertyAverageBitRate) {
    // 2e9 is still below the largest 32-bit int, so the cast below cannot overflow.
    if (!NumberValue(value, 0, 2e9, number)) return false;
    s.averageBitRate = static_cast<int>(number);
    return true;
  }
  if (key == kCompressionPropertyExpectedFrameRate) return NumberValue(value, 0, 1000, s.expectedFrameRate);
  // Reordering may be allowed but is never used.
  if (key == kCompressionPropertyAllowFrameReordering) return FlagValue(value, flag);
  if (key == kCompressionPropertyQuality) return NumberValue(value, 0, 1, s.quality);
  if (key == kCompressionPropertyMaxH264SliceBytes) {
    if (!NumberValue(value, 0, 1e9, number)) return false;
    s.maxSliceBytes = static_cast<int>(number);
    return true;
  }
  if (key == kCompressionPropertyAllowOpenGOP) return FlagValue(value, s.allowOpenGop);
  return false;
}

}  // namespace

bool X264SettingsFromProperties(const Dictionary& properties, X264Settings& settings) {
  // Works on a copy because a failure may come after earlier keys were applied, or after
  // NumberValue stored a refused number in a field.
  X264Settings next = settings;
  for (const auto& [key, value] : properties)
    if (!ApplyProperty(key, value, next)) return false;
  settings = next;
  return true;
}

bool X264ParamFill(const X264Settings& settings, uint32_t width, uint32_t height, x264_param_t* param) {
  // The preset has to come first, since it fills the whole structure with defaults and would wipe
  // out anything set before it. The profile at the end has to come last, as it constrains the
  // values chosen here.
  if (x264_param_default_preset(param, settings.speedOverQuality ? "superfast" : "veryfast", "zerolatency") < 0)
    return false;
  param->i_log_level = X264_LOG_ERROR;
  // The zerolatency tuning selects sliced threads, so these split one frame between them instead
  // of holding back several frames.
  param->i_threads = settings.threads;
  // 4:2:0 cannot crop a single line, so an odd size is encoded one
  // repeated line or column larger.
  param->i_width = static_cast<int>((width + 1) & ~1u);
  // Rounds up to even: 1079 becomes 1080, while 1080 becomes 1081 and is masked back to 1080.
  param->i_height = static_cast<int>((height + 1) & ~1u);
  param->i_csp = X264_CSP_I420;
  param->i_bframe = 0;
  param->b_cabac = settings.cabac;
  param->i_keyint_max = settings.maxKeyFrameInterval > 0 ? settings.maxKeyFrameInterval : X264_KEYINT_MAX_INFINITE;
  param->i_scenecut_threshold = 0;  // key frames only when forced or due
  param->b_open_gop = settings.allowOpenGop;
  const double fps = settings.expectedFrameRate > 0 ? settings.expectedFrameRate : 60;
  // Keeps three decimals of the rate, so 29.5 becomes 29500/1000. With b_vfr_input off, rate
  // control takes its timing from this fraction and not from the picture timestamps.
  param->i_fps_num = static_cast<uint32_t>(fps * 1000);
  param->i_fps_den = 1000;
  param->b_vfr_input = 0;
  if (settings.averageBitRate > 0) {
    param->rc.i_rc_method = X264_RC_ABR;
    // x264 counts in kilobits per second: 2500999 becomes 2500, and 500 would become 0 without the
    // lower limit of 1.
    param->rc.i_bitrate = std::max(1, settings.averageBitRate / 1000);
  } else {
    param->rc.i_rc_method = X264_RC_CRF;
    // A quality of 0 gives 40, the default 0.5 gives 25 and 1 gives 10; lower factors mean better
    // pictures and more bits.
    param->rc.f_rf_constant = static_cast<float>(X264RateFactorFromQuality(settings.quality));
  }
  // One quality for every frame: consecutive forced key frames keep their
  // quantiser, and text on flat backgrounds is not coarsened by AQ.
  param->rc.f_qcompress = 1.0f;
  param->rc.i_aq_mode = X264_AQ_NONE;
  param->i_slice_max_size = settings.maxSliceBytes;
  // Parameter sets stay out of the frames; they reach the receiver through the format description
  // built in HeadersRead.
  param->b_repeat_headers = 0;
  // Each NAL unit then starts with a four-byte length instead of a start code, which HeadersRead
  // relies on when it skips four bytes.
  param->b_annexb = 0;
  return x264_param_apply_profile(param, "main") >= 0;
}

namespace {

// m_Lock guards the job queue and the busy and invalid flags, while the encoder and picture are
// used by the worker without it. The output callback runs on the worker, so it must not call
// CompleteFrames or Invalidate, which both wait for that thread.
class X264Session final : public IH264Session {
 public:
  X264Session(uint32_t width, uint32_t height, H264OutputCallback callback, void* outputRefCon)
      : m_Width(width), m_Height(height), m_Callback(callback), m_OutputRefCon(outputRefCon) {}
  ~X264Session() override { Invalidate(); }

  int SetProperties(const Dictionary& properties) override {
    std::lock_guard guard(m_Lock);
    if (m_Invalid) return kCompressionErrorSessionInvalid;
    if (m_Encoder) return kCompressionErrorPropertyNotSupported;  // fixed once prepared
    return X264SettingsFromProperties(properties, m_Settings) ? kMediaOk : kCompressionErrorPropertyNotSupported;
  }

  int PrepareToEncodeFrames() override {
    std::lock_guard guard(m_Lock);
    return PrepareLocked();
  }

  // Only queues the frame: kMediaOk means accepted, and encoding errors arrive later through the
  // callback. The first call also prepares the session.
  int EncodeFrame(PixelBuffer* image, int64_t presentationTimeUs, int64_t, const Dictionary* frameOptions,
                  void* sourceFrameRefCon) override {
    // The size must match exactly because EncodeOne converts m_Width by m_Height pixels whatever
    // the image says.
    if (!image || image->Width() != m_Width || image->Height() != m_Height ||
        image->PixelFormat() != kPixelFormat32BGRA)
      return kMediaErrorInvalidArgument;
    bool force = false;
    if (frameOptions) {
      auto it = frameOptions->find(kEncodeFrameOptionForceKeyFrame);
      // An option that is not a flag is ignored and leaves force false.
      if (it != frameOptions->end()) FlagValue(it->second, force);
    }
    std::lock_guard guard(m_Lock);
    if (const int status = PrepareLocked(); status != kMediaOk) return status;
    // The job owns this reference until EncodeOne releases it, or Invalidate does for a dropped
    // job.
    m_Jobs.push_back({image->Retain(), presentationTimeUs, force, sourceFrameRefCon});
    m_Wake.notify_all();
    return kMediaOk;
  }

  int CompleteFrames() override {
    std::unique_lock guard(m_Lock);
    if (m_Invalid) return kCompressionErrorSessionInvalid;
    // An empty queue is not enough, because the worker removes a job before it encodes it.
    m_Idle.wait(guard, [this] { return m_Jobs.empty() && !m_Busy; });
    return kMediaOk;
  }

  void Invalidate() override {
    std::deque<Job> dropped;
    {
      std::lock_guard guard(m_Lock);
      if (m_Invalid) return;
      m_Invalid = true;
      // Frames taken out here are released further down without a callback.
      dropped.swap(m_Jobs);
      m_Wake.notify_all();
    }
    // Joined outside the lock, since the worker needs m_Lock to see m_Invalid and leave Run. The
    // encoder may be closed only after this, as EncodeOne uses it unlocked.
    if (m_Thread.joinable()) m_Thread.join();
    for (Job& job : dropped) job.image->Release();
    // Without an encoder the picture was never allocated either, so there is nothing to free.
    if (m_Encoder) {
      x264_encoder_close(m_Encoder);
      x264_picture_clean(&m_Picture);
      m_Encoder = nullptr;
    }
  }

 private:
  struct Job {
    PixelBuffer* image;
    int64_t presentationTimeUs;
    bool forceKeyFrame;
    void* sourceFrameRefCon;
  };

  // The caller holds m_Lock. A non-null m_Encoder marks the session as prepared, so it is reset on
  // failure and a later call can try again.
  int PrepareLocked() {
    if (m_Invalid) return kCompressionErrorSessionInvalid;
    if (m_Encoder) return kMediaOk;
    x264_param_t param;
    if (!X264ParamFill(m_Settings, m_Width, m_Height, &param)) return kCompressionErrorEncodeFailed;
    m_Encoder = x264_encoder_open(&param);
    if (!m_Encoder) return kCompressionErrorEncodeFailed;
    if (x264_picture_alloc(&m_Picture, X264_CSP_I420, param.i_width, param.i_height) < 0) {
      x264_encoder_close(m_Encoder);
      m_Encoder = nullptr;
      return kCompressionErrorEncodeFailed;
    }
    // Must precede the thread start, because the worker reads m_Format without locking.
    m_Format = HeadersRead();
    m_Thread = std::thread([this] { Run(); });
    return kMediaOk;
  }

  // SPS and PPS without their length prefixes.
  std::shared_ptr<const FormatDescription> HeadersRead() {
    x264_nal_t* nals = nullptr;
    int count = 0;
    std::vector<std::vector<uint8_t>> sets;
    if (x264_encoder_headers(m_Encoder, &nals, &count) > 0) {
      // Going by type puts the SPS before the PPS and skips other units, such as the SEI that x264
      // also returns. The bytes are copied because the payloads belong to the encoder.
      for (int type : {NAL_SPS, NAL_PPS})
        for (int i = 0; i < count; ++i)
          if (nals[i].i_type == type && nals[i].i_payload > 4)
            sets.emplace_back(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
    }
    // Carries the real size, not the rounded-up size the encoder works with.
    return std::make_shared<const FormatDescription>(std::move(sets), m_Width, m_Height);
  }

  void Run() {
    std::unique_lock guard(m_Lock);
    for (;;) {
      m_Wake.wait(guard, [this] { return m_Invalid || !m_Jobs.empty(); });
      // Tested before the queue is touched, so invalidation wins over waiting jobs.
      if (m_Invalid) return;
      Job job = m_Jobs.front();
      m_Jobs.pop_front();
      // Set before unlocking, so CompleteFrames cannot find an empty queue and an idle worker
      // while this frame is in progress.
      m_Busy = true;
      guard.unlock();
      EncodeOne(job);
      guard.lock();
      m_Busy = false;
      m_Idle.notify_all();
    }
  }

  // Repeats the last column and row into the padding of an odd size.
  void PadLuma() {
    // For a 5 x 3 image the plane is 6 x 4: column 5 copies column 4 in rows 0 to 2, then row 3
    // copies six bytes of row 2. Columns go first so that the corner is filled too. Chroma needs
    // no padding, as libyuv rounds its size up.
    uint8_t* luma = m_Picture.img.plane[0];
    const size_t stride = static_cast<size_t>(m_Picture.img.i_stride[0]);
    if (m_Width & 1)
      for (uint32_t y = 0; y < m_Height; ++y) luma[y * stride + m_Width] = luma[y * stride + m_Width - 1];
    if (m_Height & 1) memcpy(luma + m_Height * stride, luma + (m_Height - 1) * stride, (m_Width + 1) & ~1u);
  }

  void EncodeOne(const Job& job) {
    PixelBuffer* image = job.image;
    image->LockBaseAddress(kPixelBufferLockReadOnly);
    // libyuv names ARGB by the little-endian word, so its bytes in memory run B, G, R, A as in the
    // source image.
    libyuv::ARGBToI420(image->BaseAddress(), static_cast<int>(image->BytesPerRow()), m_Picture.img.plane[0],
                       m_Picture.img.i_stride[0], m_Picture.img.plane[1], m_Picture.img.i_stride[1],
                       m_Picture.img.plane[2], m_Picture.img.i_stride[2], static_cast<int>(m_Width),
                       static_cast<int>(m_Height));
    image->UnlockBaseAddress(kPixelBufferLockReadOnly);
    // The encoder reads only the I420 copy, so the image need not be held during encoding.
    image->Release();
    PadLuma();

    // With a limit of 2 seconds and the last key frame at 1000000, a frame at 3000000 is due.
    // m_LastKeyUs is negative until a key frame has come out.
    const bool due = m_Settings.maxKeyFrameIntervalSeconds > 0 && m_LastKeyUs >= 0 &&
                     job.presentationTimeUs - m_LastKeyUs >= m_Settings.maxKeyFrameIntervalSeconds * 1e6;
    m_Picture.i_type = job.forceKeyFrame || due ? X264_TYPE_IDR : X264_TYPE_AUTO;
    // x264 gets a plain rising counter; the real presentation time goes straight from the job to
    // the sample. That works because output belongs to the frame just submitted.
    m_Picture.i_pts = m_FrameIndex++;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(m_Encoder, &nals, &count, &m_Picture, &out);
    if (size < 0) {
      m_Callback(m_OutputRefCon, job.sourceFrameRefCon, kCompressionErrorEncodeFailed, 0, nullptr);
      return;
    }
    if (size == 0) {
      m_Callback(m_OutputRefCon, job.sourceFrameRefCon, kMediaOk, kEncodeInfoFrameDropped, nullptr);
      return;
    }
    // The payloads of one frame lie back to back.
    SampleBuffer* sample =
        SampleBuffer::CreateWithData(std::vector<uint8_t>(nals[0].p_payload, nals[0].p_payload + size));
    // Only frames that are not key frames are marked. A key frame chosen by x264 itself also
    // restarts the interval.
    Dictionary attachment;
    if (out.b_keyframe)
      m_LastKeyUs = job.presentationTimeUs;
    else
      attachment[kSampleAttachmentNotSync] = true;
    sample->SetAttachments({attachment});
    sample->SetFormat(m_Format);
    sample->SetPresentationTimeUs(job.presentationTimeUs);
    m_Callback(m_OutputRefCon, job.sourceFrameRefCon, kMediaOk, 0, sample);
    // Drops the session's own reference once the callback has returned.
    sample->Release();
  }

  const uint32_t m_Width, m_Height;
  const H264OutputCallback m_Callback;
  void* const m_OutputRefCon;
  X264Settings m_Settings;

  std::mutex m_Lock;
  // m_Wake tells the worker of new jobs or invalidation; m_Idle tells CompleteFrames that a job is
  // finished.
  std::condition_variable m_Wake, m_Idle;
  std::deque<Job> m_Jobs;
  bool m_Busy = false;
  bool m_Invalid = false;
  std::thread m_Thread;

  // Owned by the worker thread once prepared.
  x264_t* m_Encoder = nullptr;
  x264_picture_t m_Picture{};
  std::shared_ptr<const FormatDescription> m_Format;
  int64_t m_FrameIndex = 0;
  int64_t m_LastKeyUs = -1;
};

// Checks the size and callback and creates the session, ignoring the properties. No encoder is
// opened yet, so encoder failures show up at the first prepare or encode call.
class X264Factory final : public IH264SessionFactory {
 public:
  int Create(uint32_t width, uint32_t height, const Dictionary&, H264OutputCallback callback, void* outputRefCon,
             std::unique_ptr<IH264Session>& session) override {
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !callback) return kMediaErrorInvalidArgument;
    session = std::make_unique<X264Session>(width, height, callback, outputRefCon);
    return kMediaOk;
  }
};

}  // namespace

IH264SessionFactory& X264SessionFactory() {
  static X264Factory factory;
  return factory;
}

}  // namespace platform
