/*
 * Holds the one frame buffer a pipeline's encoder reads: on the GPU for encoding types 2 and 5, in
 * CPU memory for the others. Create makes that buffer, Acquire copies the source into it and
 * publishes it through m_pData, and Release hands a CPU mapping back. m_pData is untyped and its
 * real type follows from IsBufferGpu, so EncodingType must not change while a buffer exists.
 */
#include "L6FrameTarget.h"

#include <new>

#include "SEUtil.h"

bool L6FrameTarget::Create(IsrvLibImgContext* context) {
  // Fragments are cut at least 64 pixels wide and high; a smaller frame
  // would have them read outside it.
  if (m_Settings.Width < L6_FRAME_TARGET_SIDE_MIN || m_Settings.Height < L6_FRAME_TARGET_SIDE_MIN) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameTarget::Create failed! Section smaller than 64 pixels %dx%d\n",
                     m_Settings.Width, m_Settings.Height);
    return false;
  }
  // Only the buffer that the encoding reads is made: each is a whole frame.
  if (IsBufferGpu()) {
    m_pBufferGpu = new (std::nothrow) SELibImgBufferDxGpu();
    // The tests run left to right and stop at the first failure, so Create is not reached on a
    // buffer that did not initialize.
    if (!m_pBufferGpu || !m_pBufferGpu->Initialize(context) ||
        !m_pBufferGpu->Create(static_cast<uint32_t>(m_Settings.Width), static_cast<uint32_t>(m_Settings.Height),
                              m_pPixelBufferGpu)) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameTarget::Create failed! m_pBufferGpu->Create\n");
      m_pPixelBufferGpu = nullptr;
      // Also clears up a half-made buffer: whatever pointer is set gets deleted and nulled.
      Destroy();
      return false;
    }
  } else {
    m_pBufferCpu = new (std::nothrow) SELibImgBufferDxCpu();
    if (!m_pBufferCpu || !m_pBufferCpu->Create(context, static_cast<uint32_t>(m_Settings.Width),
                                               static_cast<uint32_t>(m_Settings.Height))) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameTarget::Create failed! m_pBufferCpu->Create\n");
      Destroy();
      return false;
    }
  }
  m_pContext = context;
  return true;
}

void L6FrameTarget::Destroy() {
  if (m_pBufferGpu) {
    m_pBufferGpu->Uninitialize();
    delete m_pBufferGpu;
    m_pBufferGpu = nullptr;
  }
  if (m_pBufferCpu) {
    m_pBufferCpu->Destroy();
    delete m_pBufferCpu;
    m_pBufferCpu = nullptr;
  }
  m_pPixelBufferGpu = nullptr;
  // Pointed at or into the buffers just deleted, so it must not outlive them.
  m_pData = nullptr;
  m_pContext = nullptr;
}

bool L6FrameTarget::Acquire(L6FrameSource& source, const std::vector<_RECT>* regions) {
  // The CPU encoders read only the CPU buffer, the others only the GPU one:
  // the frame goes straight where it is read.
  const auto copy = [&](auto& target) {
    if (!regions) return source.CopyTo(target);
    // An empty list copies nothing and still succeeds, which leaves the previous frame in place.
    // When one region fails, those before it have already been overwritten.
    for (const _RECT& region : *regions)
      if (!source.CopyTo(target, &region)) return false;
    return true;
  };
  // For GPU encodings the copy itself runs inside this condition; for CPU ones only the buffer's
  // existence is tested here and the copy follows below.
  if (IsBufferGpu() ? !m_pBufferGpu || !copy(*m_pBufferGpu) : !m_pBufferCpu) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameTarget::Acquire failed! FrameSource.CopyTo\n");
    return false;
  }
  if (IsBufferGpu()) {
    m_pData = m_pBufferGpu->m_pBufferGpu;
  } else {
    if (!copy(*m_pBufferCpu)) {
      SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameTarget::Acquire failed! m_pBufferCpu->CopyFrom\n");
      return false;
    }
    // Mapped only after the copy is done. The pitch is read after the mapping, and the GPU branch
    // leaves m_Pitch untouched.
    m_pData = m_pBufferCpu->Acquire();
    m_Pitch = m_pBufferCpu->m_Pitch;
  }
  if (!m_pData) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6FrameTarget::Acquire failed!\n");
    return false;
  }
  return true;
}

bool L6FrameTarget::IsBufferGpu() const { return m_Settings.EncodingType == 2 || m_Settings.EncodingType == 5; }

void L6FrameTarget::Release() {
  // Only a CPU mapping has to be given back. Since m_pData is nulled afterwards, a second call
  // does not release it twice.
  if (!IsBufferGpu() && m_pData && m_pBufferCpu) m_pBufferCpu->Release(static_cast<uint8_t*>(m_pData));
  m_pData = nullptr;
}
