/*
 * Binds each codec task to one encoder call of the imaging context. Execute wraps that call in a
 * lambda for EncodeRun_, which checks the context, stores the buffer and traces a failure;
 * ResultGet then reports the rectangle and row pitch that go with the buffer. The tasks keep bare
 * pointers to their source pixels or GPU buffer and take no reference here, so the source must
 * stay valid until Execute has returned.
 */
#include "SETaskEncode.h"

namespace {

// Right and bottom are exclusive: {100, 50, 740, 410} is 640 wide and 360 high. The edges must be
// in order, as a negative difference would wrap to a huge unsigned value.
uint32_t RectangleWidth_(const _RECT& r) { return static_cast<uint32_t>(r.right - r.left); }
uint32_t RectangleHeight_(const _RECT& r) { return static_cast<uint32_t>(r.bottom - r.top); }

}  // namespace

SETaskEncodeJpegCpu::SETaskEncodeJpegCpu(IsrvLibImgContext* context, const uint8_t* address, uint32_t pitch,
                                         uint32_t rowBytes, _RECT rectangle, uint32_t subsampling, uint32_t quality)
    : SETaskBase(context),
      m_pAddress(address),
      m_Pitch(pitch),
      m_RowBytes(rowBytes),
      m_Rectangle(rectangle),
      m_Subsampling(subsampling),
      m_Quality(quality) {}

bool SETaskEncodeJpegCpu::Execute() {
  return EncodeRun_(L"SETaskEncodeJpegCpu", L"EncodeJpegCpuFromRgb", [this] {
    return m_pContextImagingLib->EncodeJpegCpuFromRgb(m_pAddress, RectangleWidth_(m_Rectangle),
                                                      RectangleHeight_(m_Rectangle), m_Pitch, m_Quality, m_Subsampling);
  });
}

// Reports m_RowBytes, the row size of the section, and not m_Pitch, which describes the source
// memory that the encoder read.
IsrvLibImgBufferEncoded* SETaskEncodeJpegCpu::ResultGet(_RECT& rectangle, int32_t& pitch) {
  rectangle = m_Rectangle;
  pitch = static_cast<int32_t>(m_RowBytes);
  return m_pBufferEncoded;
}

SETaskEncodeMftH264::SETaskEncodeMftH264(IsrvLibImgContext* context, IsrvLibImgBufferRgbGpu* buffer, _RECT rectangle,
                                         uint32_t width, uint32_t height, uint32_t /*subsampling: H.264 is 4:2:0*/,
                                         uint32_t quality, bool highQuality)
    : SETaskBase(context),
      m_pBuffer(buffer),
      m_Rectangle(rectangle),
      m_Width(width),
      m_Height(height),
      m_Quality(quality),
      m_HighQuality(highQuality) {}

// The trailing test turns a missing buffer into success, so false is left for a missing context
// alone. ResultGet may therefore return null after a true result.
bool SETaskEncodeMftH264::Execute() {
  return EncodeRun_(L"SETaskEncodeMftH264", L"EncodeH264",
                    [this] {
                      return m_pContextImagingLib->EncodeH264(m_pBuffer, m_Width, m_Height, m_Width * 4, m_Quality,
                                                              m_Rectangle, m_HighQuality);
                    }) ||
         m_pContextImagingLib;
}

// Gives the full picture instead of m_Rectangle, which went to the encoder: 1920 x 1080 yields {0,
// 0, 1920, 1080} and a pitch of 7680.
IsrvLibImgBufferEncoded* SETaskEncodeMftH264::ResultGet(_RECT& rectangle, int32_t& pitch) {
  rectangle = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
  pitch = static_cast<int32_t>(m_Width * 4);
  return m_pBufferEncoded;
}

SETaskEncodeOff::SETaskEncodeOff(IsrvLibImgContext* context, const uint8_t* address, uint32_t pitch, _RECT rectangle)
    : SETaskBase(context), m_pAddress(address), m_Pitch(pitch), m_Rectangle(rectangle) {}

bool SETaskEncodeOff::Execute() {
  return EncodeRun_(L"SETaskEncodeOff", L"EncodeNoOp", [this] {
    return m_pContextImagingLib->EncodeNoOp(m_pAddress, RectangleHeight_(m_Rectangle), m_Pitch);
  });
}

// The encoder gets the row count and the source pitch but no width, so the source pitch is also
// what describes the result.
IsrvLibImgBufferEncoded* SETaskEncodeOff::ResultGet(_RECT& rectangle, int32_t& pitch) {
  rectangle = m_Rectangle;
  pitch = static_cast<int32_t>(m_Pitch);
  return m_pBufferEncoded;
}

SETaskEncodeYuvCpu::SETaskEncodeYuvCpu(IsrvLibImgContext* context, const uint8_t* address, uint32_t pitch,
                                       _RECT rectangle, uint32_t subsampling)
    : SETaskBase(context), m_pAddress(address), m_Pitch(pitch), m_Rectangle(rectangle), m_Subsampling(subsampling) {}

bool SETaskEncodeYuvCpu::Execute() {
  return EncodeRun_(L"SETaskEncodeYuvCpu", L"EncodeYuvCpu", [this] {
    return m_pContextImagingLib->EncodeYuvCpu(m_pAddress, m_Pitch, m_Rectangle, m_Subsampling);
  });
}

IsrvLibImgBufferEncoded* SETaskEncodeYuvCpu::ResultGet(_RECT& rectangle, int32_t& pitch) {
  rectangle = m_Rectangle;
  // Four bytes per pixel of the fragment's own width: 640 pixels give 2560, whatever the source
  // pitch is.
  pitch = static_cast<int32_t>(RectangleWidth_(m_Rectangle) * 4);
  return m_pBufferEncoded;
}

SETaskEncodeYuvGpu::SETaskEncodeYuvGpu(IsrvLibImgContext* context, IsrvLibImgBufferRgbGpu* buffer, uint32_t width,
                                       uint32_t height, uint32_t subsampling, _RECT rectangle)
    : SETaskBase(context),
      m_pBuffer(buffer),
      m_Width(width),
      m_Height(height),
      m_Subsampling(subsampling),
      m_Rectangle(rectangle) {}

// As with H.264, a context is enough for true; the caller has to look at the buffer to learn of a
// failed encode.
bool SETaskEncodeYuvGpu::Execute() {
  return EncodeRun_(L"SETaskEncodeYuvGpu", L"EncodeYuvGpu",
                    [this] {
                      return m_pContextImagingLib->EncodeYuvGpu(m_pBuffer, m_Width, m_Height, m_Subsampling,
                                                                m_Rectangle);
                    }) ||
         m_pContextImagingLib;
}

IsrvLibImgBufferEncoded* SETaskEncodeYuvGpu::ResultGet(_RECT& rectangle, int32_t& pitch) {
  rectangle = m_Rectangle;
  // Taken from the full width given to the encoder, even where the rectangle is narrower.
  pitch = static_cast<int32_t>(m_Width * 4);
  return m_pBufferEncoded;
}
