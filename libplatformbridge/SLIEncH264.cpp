#include "SLIEncH264.h"

#include <utility>

#include "EncoderH264Api.h"
#include "PLTrace.h"

namespace {
constexpr float kHighQuality = 0.99f;
}  // namespace

bool SLIEncH264::Initialize(uint32_t width, uint32_t height, uint32_t quality) {
  Uninitialize();
  m_QueueH264OutputBuffer.ArrivalEventSet(&m_hEventH264OutputAvailable);
  // Outputs left by an earlier session would pair with the wrong frames.
  m_QueueH264OutputBuffer.Clear();
  m_hEventH264OutputAvailable.Reset();
  m_OutputsAbandoned = 0;
  m_bRegularKeyFrameForce = false;
  m_Width = width;
  m_Height = height;
  m_QualityRegular = static_cast<float>(quality == 100 ? 99 : quality) / 100.0f;

  m_pEncoderRegular = Create_();
  if (!m_pEncoderRegular) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIEncH264::Initialize failed! Create_ (regular)\n");
    return false;
  }
  SessionCreate_(m_pEncoderRegular, m_QualityRegular);
  // Its session is made for the first high-quality frame: many viewers never
  // pause long enough to ask for one.
  m_pEncoderHighQuality = Create_();
  if (!m_pEncoderHighQuality)
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIEncH264::Initialize failed! Create_ (high quality)\n");
  m_bSessionHighQualityAbsent = true;
  return true;
}

void SLIEncH264::Uninitialize() {
  Destroy_(m_pEncoderRegular);
  Destroy_(m_pEncoderHighQuality);
  m_pEncoderHolding = nullptr;
  m_bSessionRegularAbsent = false;
  m_bSessionHighQualityAbsent = false;
}

EncoderH264* SLIEncH264::Create_() {
  EncoderH264* encoder = EncoderH264ManagerCreate();
  if (!encoder) SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIEncH264::Create_ failed! EncoderH264ManagerCreate\n");
  return encoder;
}

void SLIEncH264::SessionCreate_(EncoderH264* encoder, float quality) {
  EncoderH264SessionCreate(encoder, &m_QueueH264OutputBuffer, static_cast<int>(m_Width), static_cast<int>(m_Height),
                           quality);
}

void SLIEncH264::Destroy_(EncoderH264*& encoder) {
  if (!encoder) return;
  EncoderH264SessionRelease(encoder);
  EncoderH264ManagerRelease(encoder);
  encoder = nullptr;
}

bool SLIEncH264::Submit(platform::PixelBuffer* pixelBuffer, bool highQuality) {
  EncoderH264* encoder = highQuality ? m_pEncoderHighQuality : m_pEncoderRegular;
  if (!encoder) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIEncH264::Submit failed! Invalid encoder\n");
    return false;
  }
  SessionsSwitch_(encoder, highQuality);
  bool forceKeyFrame = highQuality;
  if (highQuality)
    m_bRegularKeyFrameForce = true;
  else
    forceKeyFrame = std::exchange(m_bRegularKeyFrameForce, false);
  EncoderH264FrameEncode(encoder, pixelBuffer, forceKeyFrame);
  return true;
}

void SLIEncH264::SessionsSwitch_(EncoderH264* encoder, bool highQuality) {
  // Each session's reference frames weigh several whole frames: only the one
  // that encodes keeps them. A switch begins with a key frame anyway, so the
  // other session is given back first (its frames freed, for the next session
  // to reuse) and made afresh for its next frame.
  if (m_pEncoderHolding && m_pEncoderHolding != encoder) {
    EncoderH264SessionRelease(m_pEncoderHolding);
    (m_pEncoderHolding == m_pEncoderRegular ? m_bSessionRegularAbsent : m_bSessionHighQualityAbsent) = true;
  }
  bool& absent = highQuality ? m_bSessionHighQualityAbsent : m_bSessionRegularAbsent;
  if (absent) SessionCreate_(encoder, highQuality ? kHighQuality : m_QualityRegular);
  absent = false;
  m_pEncoderHolding = encoder;
}

bool SLIEncH264::OutputGet(SLIBufferH264Encoded* out) {
  for (;;) {
    // Reset before looking, so an entry inserted after the look sets it again.
    m_hEventH264OutputAvailable.Reset();
    if (!m_QueueH264OutputBuffer.Remove(out)) {
      if (m_hEventH264OutputAvailable.Wait(m_OutputWaitMs) != PLS_WAIT_OBJECT_0) {
        SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::OutputGet failed! m_hEventH264OutputAvailable.Wait\n");
        ++m_OutputsAbandoned;
        return false;
      }
      if (!m_QueueH264OutputBuffer.Remove(out)) {
        SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::OutputGet failed! m_QueueH264OutputBuffer.Remove\n");
        return false;
      }
    }
    if (m_OutputsAbandoned == 0) break;
    // The late output of a frame whose wait already gave up.
    --m_OutputsAbandoned;
    *out = SLIBufferH264Encoded();
  }
  if (out->BufferGet() && out->SizeGet() != 0) return true;
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::OutputGet failed! Buffer:0x%p Size:%d\n", out->BufferGet(),
                    static_cast<int>(out->SizeGet()));
  return false;
}
