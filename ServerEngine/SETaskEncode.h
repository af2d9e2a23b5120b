#pragma once
// The codec tasks, one per encoding of a fragment.
#include <cstdint>

#include "SETaskBase.h"

constexpr uint32_t SE_TASK_SUBSAMPLING_DEFAULT = 2;
constexpr uint32_t SE_TASK_QUALITY_DEFAULT = 70;

class SETaskEncodeJpegCpu : public SETaskBase {
 public:
  // address: the fragment's first pixel; rowBytes: the section's width x 4.
  SETaskEncodeJpegCpu(IsrvLibImgContext* context, const uint8_t* address, uint32_t pitch, uint32_t rowBytes,
                      _RECT rectangle, uint32_t subsampling = SE_TASK_SUBSAMPLING_DEFAULT,
                      uint32_t quality = SE_TASK_QUALITY_DEFAULT);
  bool Execute() override;
  IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) override;

 private:
  const uint8_t* m_pAddress;
  uint32_t m_Pitch;
  uint32_t m_RowBytes;
  _RECT m_Rectangle;
  uint32_t m_Subsampling;
  uint32_t m_Quality;
};

class SETaskEncodeMftH264 : public SETaskBase {
 public:
  // highQuality asks for a key frame: of the high-quality session at quality
  // 100, of the regular one below it.
  SETaskEncodeMftH264(IsrvLibImgContext* context, IsrvLibImgBufferRgbGpu* buffer, _RECT rectangle, uint32_t width,
                      uint32_t height, uint32_t subsampling = SE_TASK_SUBSAMPLING_DEFAULT,
                      uint32_t quality = SE_TASK_QUALITY_DEFAULT, bool highQuality = false);
  // True with a context even when no picture came out: the section then
  // learns from the missing buffer.
  bool Execute() override;
  IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) override;

 private:
  IsrvLibImgBufferRgbGpu* m_pBuffer;
  _RECT m_Rectangle;
  uint32_t m_Width;
  uint32_t m_Height;
  uint32_t m_Quality;
  bool m_HighQuality;
};

class SETaskEncodeOff : public SETaskBase {
 public:
  SETaskEncodeOff(IsrvLibImgContext* context, const uint8_t* address, uint32_t pitch, _RECT rectangle);
  bool Execute() override;
  IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) override;

 private:
  const uint8_t* m_pAddress;
  uint32_t m_Pitch;
  _RECT m_Rectangle;
};

class SETaskEncodeYuvCpu : public SETaskBase {
 public:
  SETaskEncodeYuvCpu(IsrvLibImgContext* context, const uint8_t* address, uint32_t pitch, _RECT rectangle,
                     uint32_t subsampling = SE_TASK_SUBSAMPLING_DEFAULT);
  bool Execute() override;
  IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) override;

 private:
  const uint8_t* m_pAddress;
  uint32_t m_Pitch;
  _RECT m_Rectangle;
  uint32_t m_Subsampling;
};

class SETaskEncodeYuvGpu : public SETaskBase {
 public:
  SETaskEncodeYuvGpu(IsrvLibImgContext* context, IsrvLibImgBufferRgbGpu* buffer, uint32_t width, uint32_t height,
                     uint32_t subsampling, _RECT rectangle);
  bool Execute() override;
  IsrvLibImgBufferEncoded* ResultGet(_RECT& rectangle, int32_t& pitch) override;

 private:
  IsrvLibImgBufferRgbGpu* m_pBuffer;
  uint32_t m_Width;
  uint32_t m_Height;
  uint32_t m_Subsampling;
  _RECT m_Rectangle;
};
