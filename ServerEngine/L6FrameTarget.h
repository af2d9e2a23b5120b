#pragma once
// A pipeline's working frame at the size of its viewer section: the pixels
// the codec tasks read, and the rectangle they encode.
#include <cstdint>
#include <vector>

#include "IsrvLibImgContext.h"
#include "L6FrameSource.h"
#include "PLRect.h"
#include "SEDisplayMonitorSection.h"
#include "SELibImgBufferDxCpu.h"
#include "SELibImgBufferDxGpu.h"

// Smallest section side: fragments are at least this large.
constexpr int32_t L6_FRAME_TARGET_SIDE_MIN = 64;

class L6FrameTarget {
 public:
  explicit L6FrameTarget(SEDisplayMonitorSectionSettings settings) : m_Settings(settings) {}
  virtual ~L6FrameTarget() { Destroy(); }
  L6FrameTarget(const L6FrameTarget&) = delete;
  L6FrameTarget& operator=(const L6FrameTarget&) = delete;

  bool Create(IsrvLibImgContext* context);
  void Destroy();
  // Copies the source in: the whole frame, or only the regions when every
  // pixel that changed since the last Acquire lies inside them.
  bool Acquire(L6FrameSource& source, const std::vector<_RECT>* regions = nullptr);
  bool IsBufferGpu() const;
  void Release();

  // Mapped pixels (CPU encodings) or the GPU buffer (H.264, YUV on GPU).
  uint8_t* DataCpuGet() const { return IsBufferGpu() ? nullptr : static_cast<uint8_t*>(m_pData); }
  IsrvLibImgBufferRgbGpu* DataGpuGet() const {
    return IsBufferGpu() ? static_cast<IsrvLibImgBufferRgbGpu*>(m_pData) : nullptr;
  }

  SEDisplayMonitorSectionSettings m_Settings;
  IsrvLibImgContext* m_pContext = nullptr;
  platform::PixelBufferRef m_pPixelBufferGpu = nullptr;
  SELibImgBufferDxGpu* m_pBufferGpu = nullptr;
  SELibImgBufferDxCpu* m_pBufferCpu = nullptr;
  void* m_pData = nullptr;
  _RECT m_RectangleUpdate{0, 0, 0, 0};
  uint32_t m_Pitch = 0;
};
