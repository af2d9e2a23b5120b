/*
 * Compresses 32-bit pixels to JPEG into memory the caller supplies, with one TurboJPEG compressor
 * for each thread. A caller asks BufferSizeMaxGet for the worst-case size, allocates that much and
 * calls BufferARGBCompress with the same width, height and subsampling. In both methods 0 means
 * failure, and both clamp the subsampling alike, so that the two sizes agree.
 */
#include "SLIEncJpegLibjpegTurbo.h"

#include <turbojpeg.h>

#include <algorithm>
#include <limits>
#include <string>

#include "PLTrace.h"

namespace {

std::wstring WideText_(const char* text) {
  std::wstring wide;
  // Through unsigned char, as a plain char may be signed: byte 0xE9 stays 0xE9 instead of turning
  // negative. Null text gives an empty string.
  for (const char* c = text ? text : ""; *c; ++c) wide.push_back(static_cast<unsigned char>(*c));
  return wide;
}

// Each thread that compresses keeps one compressor for its life: a codec
// worker reuses it for every fragment, and no two threads share one.
class Compressor {
 public:
  Compressor() = default;
  ~Compressor() {
    if (m_Handle) tjDestroy(m_Handle);
  }
  // A copy would destroy the same handle twice.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  // Null when none can be made (tried again on the next call).
  tjhandle Get() {
    if (!m_Handle) m_Handle = tjInitCompress();
    return m_Handle;
  }

 private:
  tjhandle m_Handle = nullptr;
};

thread_local Compressor t_Compressor;

}  // namespace

int SLIEncJpegLibjpegTurbo::SubsamplingClamp(uint32_t subsampling) {
  return static_cast<int>(std::min<uint32_t>(subsampling, TJ_NUMSAMP - 1));
}

int SLIEncJpegLibjpegTurbo::QualityClamp(uint32_t quality) {
  // 0 becomes 1 and 150 becomes 100.
  return static_cast<int>(std::clamp<uint32_t>(quality, 1, 100));
}

uint32_t SLIEncJpegLibjpegTurbo::BufferSizeMaxGet(uint32_t width, uint32_t height, uint32_t subsampling) {
  constexpr uint32_t kLimit = std::numeric_limits<int>::max();
  // TurboJPEG takes int sizes; anything larger would not survive the casts below.
  if (width == 0 || height == 0 || width > kLimit || height > kLimit) return 0;
  const unsigned long size =
      tjBufSize(static_cast<int>(width), static_cast<int>(height), SubsamplingClamp(subsampling));
  // tjBufSize reports an error as -1 in an unsigned long; the second test matters where that type
  // has 64 bits.
  if (size == static_cast<unsigned long>(-1) || size > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(size);
}

uint32_t SLIEncJpegLibjpegTurbo::BufferARGBCompress(const uint8_t* address, uint32_t width, uint32_t height,
                                                    uint32_t pitch, uint8_t* output, uint32_t subsampling,
                                                    uint32_t quality) {
  tjhandle compressor = t_Compressor.Get();
  if (!compressor) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIEncJpegLibjpegTurbo::BufferARGBCompress tj3Init failed! %S\n",
                      WideText_(tjGetErrorStr2(nullptr)).c_str());
    return 0;
  }
  SLIUtilDebugTrace(SLI_TRACE_ENCODE, L"tj3Compress8 Source:%dx%d Pitch:%d \n", width, height, pitch);
  // No reallocation: the compressor writes into the caller's buffer, sized by
  // BufferSizeMaxGet, and fails rather than replace it.
  unsigned char* jpeg = output;
  // Going in, size is the room in output, which TJFLAG_NOREALLOC makes a hard limit; coming out,
  // it is the length of the JPEG.
  unsigned long size = BufferSizeMaxGet(width, height, subsampling);
  uint32_t result = 0;
  if (size == 0 || !address || !output ||
      tjCompress2(compressor, address, static_cast<int>(width), static_cast<int>(pitch), static_cast<int>(height),
                  TJPF_BGRX, &jpeg, &size, SubsamplingClamp(subsampling), QualityClamp(quality),
                  TJFLAG_NOREALLOC) != 0) {
    SLIUtilDebugTrace(SLI_TRACE_FAILURE, L"SLIEncJpegLibjpegTurbo::BufferARGBCompress tj3Compress8 failed! %S\n",
                      WideText_(tjGetErrorStr2(compressor)).c_str());
  } else {
    result = static_cast<uint32_t>(size);
  }
  return result;
}
