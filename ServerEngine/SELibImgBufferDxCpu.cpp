/*
 * Wraps a CPU pixel buffer that receives copies of a GPU buffer and is then mapped for reading its
 * bytes. The order is Create, a copy, Acquire, Release, and finally Destroy, which the holder must
 * call because the struct has no destructor. Calls made without a buffer fail with a trace.
 */
#include "SELibImgBufferDxCpu.h"

#include "SEUtil.h"

// Replaces the stored pointer without releasing it, so Destroy must come before a second Create.
bool SELibImgBufferDxCpu::Create(IsrvLibImgContext* context, uint32_t width, uint32_t height) {
  m_pBufferCpu = context ? context->BufferRgbCpuCreate(width, height) : nullptr;
  if (!m_pBufferCpu) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxCpu::Create failed!\n");
    return false;
  }
  return true;
}

void SELibImgBufferDxCpu::Destroy() {
  if (m_pBufferCpu) m_pBufferCpu->Release();
  m_pBufferCpu = nullptr;
}

bool SELibImgBufferDxCpu::CopyFrom(SELibImgBufferDxGpu& source, const _RECT* rectangle) {
  if (!m_pBufferCpu) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxCpu::CopyFrom failed! nullptr == m_pBufferCpu\n");
    return false;
  }
  // A source without a GPU buffer gives false with no trace.
  return source.m_pBufferGpu && source.m_pBufferGpu->CopyToRgbCpuDx(m_pBufferCpu, rectangle);
}

bool SELibImgBufferDxCpu::CopyRegionFrom(SELibImgBufferDxGpu& source, _RECT region) {
  if (!m_pBufferCpu) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxCpu::CopyFrom failed! nullptr == m_pBufferCpu\n");
    return false;
  }
  return source.m_pBufferGpu && source.m_pBufferGpu->CopyRegionToRgbCpuDx(m_pBufferCpu, region);
}

uint8_t* SELibImgBufferDxCpu::Acquire() {
  if (!m_pBufferCpu) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SELibImgBufferDxCpu::Acquire failed! nullptr == m_pBufferCpu (this should never happen)\n");
    return nullptr;
  }
  // Size and pitch come from the mapping, not from Create, so they are meaningful only after a
  // successful Acquire.
  uint8_t* address = m_pBufferCpu->OutputAcquire(m_Width, m_Height, m_Pitch);
  if (!address)
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxCpu::Acquire failed! m_pBufferCpu->OutputAcquire\n");
  return address;
}

// Takes the address that Acquire returned and passes it back to the buffer to end the mapping.
void SELibImgBufferDxCpu::Release(uint8_t* address) {
  if (!m_pBufferCpu) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxCpu::Release failed! nullptr == m_pBufferCpu\n");
    return;
  }
  if (!m_pBufferCpu->OutputRelease(address))
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SELibImgBufferDxCpu::Release failed! m_pBufferCpu->OutputRelease\n");
}
