/*
 * Makes pixel buffers and turns pixels into encoded buffers: JPEG in one call, H.264 through the
 * session that EncoderH264Create sets up, and raw rows by copying. Pixel buffers share the
 * resource manager and JPEG buffers the set of reusable blocks, so both can outlive the context.
 * The creating methods work in steps, and when one fails they drop the new object and return null.
 * Encoded buffers get their first reference just before they are returned, while pixel buffers
 * have no count and end with one Release.
 */
#include "SLIContext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "PLTrace.h"
#include "SLIBufferEncoded.h"
#include "SLIBufferRgbCpu.h"
#include "SLIBufferRgbGpu.h"
#include "SLIEncJpegLibjpegTurbo.h"

namespace {

constexpr uint32_t kQualityMax = 100;

}  // namespace

IsrvLibImgContext* srvLibImgContextGet(void* renderAdapter) { return new (std::nothrow) SLIContext(renderAdapter); }

void tsviewLibImgDebugLevelSet(uint32_t level, PLTraceSink sink) { SLIUtilDebugLevelSet(level, sink); }

bool SLIContext::Initialize() {
  // A second call fails and leaves the first encoder in place. After a failed first call
  // m_Initialized is still false, so Initialize can be called again.
  if (m_Initialized) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::Initialize failed! already initialized\n");
    return false;
  }
  m_pEncoderJpegGpu = EncoderJpegGpuManagerCreate();
  if (!m_pEncoderJpegGpu) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::Initialize failed! EncoderJpegGpuManagerCreate\n");
    return false;
  }
  m_Initialized = true;
  return true;
}

void SLIContext::Release() {
  // Released before its buffers (an owner's fault): they keep what they need.
  if (const uint32_t alive = m_pResourceManager->CountBuffersGet())
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::Release failed! %u buffers still alive\n", alive);
  // Null when Initialize was not called or failed; such a context can be released too.
  if (m_pEncoderJpegGpu) EncoderJpegGpuManagerRelease(m_pEncoderJpegGpu);
  m_pEncoderJpegGpu = nullptr;
  EncoderH264Destroy();
  m_Initialized = false;
  // Drops the context's share of the resource manager and the blocks; each lives on until the last
  // buffer holding it is gone.
  delete this;
}

IsrvLibImgBufferRgbCpu* SLIContext::BufferRgbCpuCreate(uint32_t width, uint32_t height) {
  auto* buffer = new (std::nothrow) SLIBufferRgbCpu(m_pResourceManager);
  if (!buffer || !buffer->Create(width, height)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::BufferRgbGpuCreate failed! pBuffer->Create\n");
    if (buffer) buffer->Release();
    return nullptr;
  }
  return buffer;
}

IsrvLibImgBufferRgbGpu* SLIContext::BufferRgbGpuCreate(uint32_t width, uint32_t height,
                                                       platform::PixelBufferRef& pixelBuffer) {
  auto* buffer = new (std::nothrow) SLIBufferRgbGpu(m_pResourceManager);
  if (!buffer || !buffer->Create(width, height)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::BufferRgbGpuCreate failed! pBuffer->Create\n");
    if (buffer) buffer->Release();
    return nullptr;
  }
  pixelBuffer = buffer->PixelBufferGet();
  return buffer;
}

IsrvLibImgBufferRgbGpu* SLIContext::BufferRgbGpuGet(platform::PixelBufferRef pixelBuffer, uint32_t& width,
                                                    uint32_t& height) {
  auto* buffer = new (std::nothrow) SLIBufferRgbGpu(m_pResourceManager);
  if (!buffer || !buffer->Open(pixelBuffer)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::BufferRgbGpuGet failed! pBuffer->Open\n");
    if (buffer) buffer->Release();
    return nullptr;
  }
  // A null pixel buffer passes Open, so the caller gets a wrapper of 0 x 0 rather than null.
  width = buffer->WidthGet();
  height = buffer->HeightGet();
  return buffer;
}

bool SLIContext::DesktopDuplicationInitialize() {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::DesktopDuplicationInitialize failed! NOT IMPLEMENTED\n");
  return false;
}

bool SLIContext::DesktopDuplicationUninitialize() {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::DesktopDuplicationInitialize failed! NOT IMPLEMENTED\n");
  return false;
}

bool SLIContext::DesktopDuplicationFrameAcquire() {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::DesktopDuplicationFrameAcquire failed! NOT IMPLEMENTED\n");
  return false;
}

bool SLIContext::DesktopDuplicationFrameRelease() {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::DesktopDuplicationFrameRelease failed! NOT IMPLEMENTED\n");
  return false;
}

bool SLIContext::EncoderH264Create(uint32_t width, uint32_t height, uint32_t quality, uint32_t rate) {
  // A rate of 0 is refused, but the rate goes no further: the encoder is set up by size and
  // quality alone. A quality of 150 is passed on as 100, one of 80 unchanged.
  if (width == 0 || height == 0 || quality == 0 || rate == 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncoderH264Create failed! Invalid parameters\n");
    return false;
  }
  // Viewers may ask for more than the encoder's scale of 1 to 100.
  if (!m_EncoderH264.Initialize(width, height, std::min(quality, kQualityMax))) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncoderH264Create failed! m_EncoderH264.Initialize\n");
    return false;
  }
  return true;
}

void SLIContext::EncoderH264Destroy() { m_EncoderH264.Uninitialize(); }

IsrvLibImgBufferEncoded* SLIContext::EncodeJpegCpuFromRgb(const uint8_t* address, uint32_t width, uint32_t height,
                                                          uint32_t pitch, uint32_t quality, uint32_t subsampling) {
  auto* buffer = new (std::nothrow) SLIBufferEncoded();
  // Takes a block for the worst case, since the compressed size is known only afterwards. For
  // dimensions that cannot be encoded the worst case is 0; a block is still lent, and
  // BufferARGBCompress then returns 0, which ends the call below.
  if (!buffer ||
      !buffer->Create(SLIEncJpegLibjpegTurbo::BufferSizeMaxGet(width, height, subsampling), m_pEncodedBlocks)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncodeJpegCpuFromRgb failed! pBufferEncoded->Create\n");
    delete buffer;
    return nullptr;
  }
  const uint32_t size = SLIEncJpegLibjpegTurbo::BufferARGBCompress(address, width, height, pitch, buffer->BufferGet(),
                                                                   subsampling, quality);
  if (size == 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"SLIContext::EncodeJpegCpuFromRgb failed! SLEncJpegLibjpegTurbo::BufferARGBCompress\n");
    // No reference was taken yet, so a plain delete is enough; the destructor gives the lent block
    // back.
    delete buffer;
    return nullptr;
  }
  // Only the reported size shrinks; the capacity stays, so that the whole block goes back for
  // reuse.
  buffer->SizeSet(size);
  buffer->AddRef();
  return buffer;
}

// Size, row bytes and rectangle are ignored: the whole pixel buffer is submitted. High quality at
// 100 asks for a high-quality key frame; high quality at 80 forces a key frame and submits as
// regular; without high quality even 100 is submitted as regular.
IsrvLibImgBufferEncoded* SLIContext::EncodeH264(IsrvLibImgBufferRgbGpu* buffer, uint32_t, uint32_t, uint32_t,
                                                uint32_t quality, _RECT, bool highQuality) {
  auto* encoded = new (std::nothrow) SLIBufferH264Encoded();
  if (!encoded) return nullptr;
  // Only the pass that asks for quality 100 is a high-quality key frame;
  // one that asks for high quality below it is a key frame of the regular
  // session (a refresh for a viewer that lost frames).
  if (highQuality && quality != kQualityMax) m_EncoderH264.KeyFrameForce();
  if (!buffer || !m_EncoderH264.Submit(static_cast<SLIBufferRgbGpu*>(buffer)->PixelBufferGet(),
                                       highQuality && quality == kQualityMax)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncodeH264 failed! m_EncoderH264.Submit\n");
    delete encoded;
    return nullptr;
  }
  if (!m_EncoderH264.OutputGet(encoded)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncodeH264 failed! m_EncoderH264.OutputGet\n");
    delete encoded;
    return nullptr;
  }
  encoded->AddRef();
  return encoded;
}

IsrvLibImgBufferEncoded* SLIContext::EncodeYuvGpu(IsrvLibImgBufferRgbGpu*, uint32_t, uint32_t, uint32_t, _RECT) {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncodeYuvGpu failed! NOT IMPLEMENTED\n");
  return nullptr;
}

IsrvLibImgBufferEncoded* SLIContext::EncodeYuvCpu(const uint8_t*, uint32_t, _RECT, uint32_t) {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::EncodeYuvCpu failed! NOT IMPLEMENTED\n");
  return nullptr;
}

IsrvLibImgBufferEncoded* SLIContext::EncodeNoOp(const uint8_t* address, uint32_t rows, uint32_t pitch) {
  // Multiplied in 64 bits: 70000 rows of 70000 bytes are 4900000000, which is refused below but
  // would wrap to 605032704 in 32 bits.
  const uint64_t size = static_cast<uint64_t>(rows) * pitch;
  if (!address || size > UINT32_MAX) return nullptr;
  // A copy: the rows live in the pipeline's target, which the next frame
  // overwrites while this buffer may still wait in a connection's queue.
  auto* buffer = new (std::nothrow) SLIBufferEncoded();
  // This Create gives the buffer a heap block of its own, not one of the reusable ones. Zero rows
  // give a valid buffer of size 0, not null.
  if (!buffer || !buffer->Create(static_cast<uint32_t>(size))) {
    delete buffer;
    return nullptr;
  }
  std::memcpy(buffer->BufferGet(), address, size);
  buffer->AddRef();
  return buffer;
}

IsrvLibImgBufferEncoded* SLIContext::DecodeH264(const uint8_t*, uint32_t) {
  SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIContext::DecodeH264 failed! NOT IMPLEMENTED\n");
  return nullptr;
}
