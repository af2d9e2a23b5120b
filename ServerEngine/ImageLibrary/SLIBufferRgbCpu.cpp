/*
 * Forwards the pixel operations to the shared resource manager with this buffer's own resource, so
 * that Create comes first, OutputAcquire and OutputRelease bracket a read, and Release ends both
 * pixels and object.
 */
#include "SLIBufferRgbCpu.h"

#include "PLTrace.h"

void SLIBufferRgbCpu::Release() {
  // Also reached after a failed Create, with a resource that may hold no pixels.
  m_pResourceManager->Destroy(m_Resource);
  delete this;
}

uint8_t* SLIBufferRgbCpu::OutputAcquire(uint32_t& width, uint32_t& height, uint32_t& pitch) {
  uint8_t* address = m_pResourceManager->Map(m_Resource);
  width = m_Resource.width;
  height = m_Resource.height;
  pitch = static_cast<uint32_t>(m_Resource.pitch);
  return address;
}

bool SLIBufferRgbCpu::OutputRelease(uint8_t* address) {
  // A foreign address is only traced: the unmap goes by m_Resource, and the result is true either
  // way.
  if (address != m_Resource.mapped)
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbCpuDx::OutputRelease failed! 0x%p 0x%p\n",
                      static_cast<void*>(address), static_cast<void*>(m_Resource.mapped));
  m_pResourceManager->Unmap(m_Resource);
  return true;
}

bool SLIBufferRgbCpu::Create(uint32_t width, uint32_t height) {
  if (!m_pResourceManager->Create(m_Resource, width, height)) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIBufferRgbCpu::Create failed! m_ResourceManager.Create\n");
    return false;
  }
  return true;
}

bool SLIBufferRgbCpu::CopyFrom(SLIPixelResource& source, const _RECT* rectangle) {
  return m_pResourceManager->CopyByCpu(m_Resource, source, rectangle);
}

bool SLIBufferRgbCpu::CopyRegionFrom(SLIPixelResource& source, _RECT region) {
  return m_pResourceManager->CopyRegionByCpu(m_Resource, source, region);
}
