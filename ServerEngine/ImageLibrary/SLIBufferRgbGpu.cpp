/*
 * Copies pixels between buffers on the CPU, through a resource manager that takes the target, the
 * source and a rectangle. A buffer gets its pixels from Create or from Open, and m_Owned remembers
 * which, because Release may destroy only pixels made here. The copies that return a new buffer
 * size it by the rectangle and leave it to the caller to release. The copies between existing
 * buffers downcast the interface pointer without a check, so it has to point to this library's own
 * class.
 */
#include "SLIBufferRgbGpu.h"

#include <new>

#include "PLTrace.h"
#include "SLIBufferRgbCpu.h"

void SLIBufferRgbGpu::Release() {
  if (m_Owned) m_pResourceManager->Destroy(m_Resource);
  delete this;
}

IsrvLibImgBufferRgbGpu* SLIBufferRgbGpu::CopyToRgbGpu(_RECT rectangle) {
  auto* buffer = new (std::nothrow) SLIBufferRgbGpu(m_pResourceManager);
  // The new buffer is as large as the rectangle: {10;20;110;70} gives 100 x 50 pixels. Right and
  // bottom must not lie before left and top, as the differences become unsigned.
  if (!buffer || !buffer->Create(static_cast<uint32_t>(rectangle.right - rectangle.left),
                                 static_cast<uint32_t>(rectangle.bottom - rectangle.top))) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyToRgbGpu failed!\n");
    if (buffer) buffer->Release();
    return nullptr;
  }
  buffer->CopyFrom(this, &rectangle);
  return buffer;
}

IsrvLibImgBufferRgbCpu* SLIBufferRgbGpu::CopyToRgbCpuDx(const _RECT* rectangle) {
  const _RECT area = rectangle
                         ? *rectangle
                         : _RECT{0, 0, static_cast<int32_t>(m_Resource.width), static_cast<int32_t>(m_Resource.height)};
  // Besides an all-zero rectangle from the caller, this catches a null one on a buffer without
  // pixels, whose width and height are 0.
  if (area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE,
                      L"SLIBufferRgbGpu::CopyToRgbCpuDx failed! Invalid subrectangle:{%d;%d;%d;%d}\n", area.left,
                      area.top, area.right, area.bottom);
    return nullptr;
  }
  auto* buffer = new (std::nothrow) SLIBufferRgbCpu(m_pResourceManager);
  if (!buffer ||
      !buffer->Create(static_cast<uint32_t>(area.right - area.left), static_cast<uint32_t>(area.bottom - area.top))) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyToRgbCpuDx failed! pBuffer->Create\n");
    if (buffer) buffer->Release();
    return nullptr;
  }
  if (!buffer->CopyFrom(m_Resource, &area)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyToRgbCpuDx failed! pBuffer->CopyFrom\n");
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

bool SLIBufferRgbGpu::CopyToRgbCpuDx(IsrvLibImgBufferRgbCpu* target, const _RECT* rectangle) {
  if (!target) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyToRgbCpuDx failed! NULL == pBufferTarget\n");
    return false;
  }
  if (!static_cast<SLIBufferRgbCpu*>(target)->CopyFrom(m_Resource, rectangle)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyToRgbCpuDx failed! pBufferTargetDowncast->CopyFrom\n");
    return false;
  }
  return true;
}

bool SLIBufferRgbGpu::CopyFrom(IsrvLibImgBufferRgbGpu* source, const _RECT* rectangle) {
  if (!source) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyFrom failed! NULL == pBufferSource\n");
    return false;
  }
  if (!m_pResourceManager->CopyByCpu(m_Resource, static_cast<SLIBufferRgbGpu*>(source)->m_Resource, rectangle)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::CopyFrom failed! m_ResourceManager.CopyByCpu\n");
    return false;
  }
  return true;
}

// A null source gives false with no trace line, unlike in CopyFrom.
bool SLIBufferRgbGpu::CopyRegionFrom(IsrvLibImgBufferRgbGpu* source, _RECT region) {
  return source &&
         m_pResourceManager->CopyRegionByCpu(m_Resource, static_cast<SLIBufferRgbGpu*>(source)->m_Resource, region);
}

bool SLIBufferRgbGpu::CopyRegionToRgbCpuDx(IsrvLibImgBufferRgbCpu* target, _RECT region) {
  return target && static_cast<SLIBufferRgbCpu*>(target)->CopyRegionFrom(m_Resource, region);
}

bool SLIBufferRgbGpu::Create(uint32_t width, uint32_t height) {
  if (!m_pResourceManager->Create(m_Resource, width, height)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbGpu::Create failed! m_ResourceManager.Create\n");
    return false;
  }
  // Set only on success, so that Release after a failed Create destroys nothing.
  m_Owned = true;
  return true;
}

// Needs a fresh object: m_Resource is overwritten without destroying pixels from an earlier
// Create. A null pixel buffer is accepted and gives a size of 0 x 0.
bool SLIBufferRgbGpu::Open(platform::PixelBufferRef pixelBuffer) {
  m_Resource.pixelBuffer = pixelBuffer;
  m_Resource.width = pixelBuffer ? pixelBuffer->Width() : 0;
  m_Resource.height = pixelBuffer ? pixelBuffer->Height() : 0;
  m_Resource.pitch = pixelBuffer ? pixelBuffer->BytesPerRow() : 0;
  m_Owned = false;
  return true;
}
