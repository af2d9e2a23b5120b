/*
 * Ties one GPU buffer to the library context that makes or opens it. One of the two Initialize
 * forms must succeed before Create or Open can, and the form used decides whether Uninitialize
 * also releases the context. Create and Open both replace the held buffer, and CopyFrom fills it
 * from another handle's.
 */
#include "SELibImgBufferDxGpu.h"

#include "SEUtil.h"

bool SELibImgBufferDxGpu::Initialize(void* renderAdapter) {
  // A context already held, owned or shared, is kept and renderAdapter is ignored.
  if (m_pContextImagingLibrary) return true;
  m_pContextImagingLibrary = srvLibImgContextGet(renderAdapter);
  if (!m_pContextImagingLibrary) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxGpu::Initialize srvLibImgContextGet failed!\n");
    return false;
  }
  if (!m_pContextImagingLibrary->Initialize()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SELibImgBufferDxGpu::Initialize m_pContextImagingLibrary->Initialize failed!\n");
    // Dropping the failed context leaves the pointer null, so a later call tries again instead of
    // returning true above.
    m_pContextImagingLibrary->Release();
    m_pContextImagingLibrary = nullptr;
    return false;
  }
  m_OwnsContext = 1;
  return true;
}

// The context's owner must keep it alive until this handle is uninitialized. Passing the context
// already held succeeds and leaves ownership as it was; a different one is refused until
// Uninitialize.
bool SELibImgBufferDxGpu::Initialize(IsrvLibImgContext* context) {
  if (!m_pContextImagingLibrary) {
    m_pContextImagingLibrary = context;
    m_OwnsContext = 0;
    return true;
  }
  if (m_pContextImagingLibrary == context) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxGpu::Initialize failed!\n");
  return false;
}

void SELibImgBufferDxGpu::Uninitialize() {
  // The buffer goes before the context that it came from. A shared context is only forgotten,
  // since its owner releases it.
  if (m_pBufferGpu) m_pBufferGpu->Release();
  if (m_OwnsContext == 1 && m_pContextImagingLibrary) m_pContextImagingLibrary->Release();
  m_pBufferGpu = nullptr;
  m_pContextImagingLibrary = nullptr;
  m_OwnsContext = 0;
}

bool SELibImgBufferDxGpu::Create(uint32_t width, uint32_t height, platform::PixelBufferRef& pixelBuffer) {
  IsrvLibImgBufferRgbGpu* buffer =
      m_pContextImagingLibrary ? m_pContextImagingLibrary->BufferRgbGpuCreate(width, height, pixelBuffer) : nullptr;
  if (!buffer) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SELibImgBufferDxGpu::Create failed! pContextImagingLibrary->BufferRgbGpuCreate\n");
    return false;
  }
  // The old buffer is released only once the new one exists, so a failed Create leaves the handle
  // usable with its previous buffer.
  if (m_pBufferGpu) m_pBufferGpu->Release();
  m_pBufferGpu = buffer;
  return true;
}

bool SELibImgBufferDxGpu::Open(platform::PixelBufferRef pixelBuffer, uint32_t* width, uint32_t* height) {
  uint32_t openedWidth = 0;
  uint32_t openedHeight = 0;
  IsrvLibImgBufferRgbGpu* buffer =
      m_pContextImagingLibrary ? m_pContextImagingLibrary->BufferRgbGpuGet(pixelBuffer, openedWidth, openedHeight)
                               : nullptr;
  if (!buffer) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SELibImgBufferDxGpu::Open m_pContextImagingLibrary->BufferRgbGpuGet failed!\n");
    return false;
  }
  // As in Create, failure keeps the old buffer; the caller's width and height are also written
  // only on success.
  if (m_pBufferGpu) m_pBufferGpu->Release();
  m_pBufferGpu = buffer;
  if (width) *width = openedWidth;
  if (height) *height = openedHeight;
  return true;
}

bool SELibImgBufferDxGpu::CopyFrom(SELibImgBufferDxGpu& source, const _RECT* region) {
  // A handle with no buffer of its own returns false without a trace.
  if (!m_pBufferGpu) return false;
  return region ? m_pBufferGpu->CopyRegionFrom(source.m_pBufferGpu, *region)
                : m_pBufferGpu->CopyFrom(source.m_pBufferGpu, nullptr);
}
