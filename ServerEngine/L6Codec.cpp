/*
 * Turns a target frame into encode tasks and hands them to the scheduler. Each start function
 * checks its input buffer, picks rectangle, quality and subsampling, and submits. The encoders
 * that read CPU memory get one task per fragment, while the two that read the GPU buffer queue a
 * single task on queue 0. The results speak only of queueing, because the encoding itself runs
 * later on the scheduler's workers.
 */
#include "L6Codec.h"

#include <algorithm>
#include <new>

#include "SETaskEncode.h"
#include "SEUtil.h"
#include "SLIUtilRectangle.h"

namespace {

// These two numbers are TurboJPEG's own values for grey and 4:4:4 subsampling.
constexpr int32_t kSubsamplingGrey = 3;
constexpr int32_t kSubsampling444 = 0;
constexpr uint32_t kQualityHigh = 100;

// Viewer values below zero would wrap; the encoder limits the rest.
uint32_t Unsigned_(int32_t value) { return static_cast<uint32_t>(std::max(value, 0)); }

bool InputCheck_(const void* data, const wchar_t* operation) {
  if (data) return true;
  SEUtilDebugTrace(SE_TRACE_FAILURE, L"L6Codec::%ls failed! Invalid input buffer\n", operation);
  return false;
}

_RECT WholeFrame_(const L6FrameTarget& target) { return {0, 0, target.m_Settings.Width, target.m_Settings.Height}; }

// Queues the task; a refused task is deleted.
bool Submit_(SETaskSchedulerCodec& scheduler, SETaskBase* task, uint32_t index) {
  // The callers allocate with nothrow new, so running out of memory arrives here as null and
  // counts as a refused task.
  if (!task) return false;
  // Once accepted, the task belongs to the scheduler and is not touched here again.
  if (scheduler.TaskSubmit(task, index)) return true;
  delete task;
  return false;
}

// One task per fragment of source, fragment i on queue i; the result of the
// last submit.
template <typename MakeTask>
bool FragmentsSubmit_(SETaskSchedulerCodec& scheduler, const L6FrameTarget& target, _RECT source, uint32_t count,
                      MakeTask makeTask) {
  // A count of 0 queues nothing and returns true. A refused fragment does not end the loop, so the
  // ones after it are still submitted.
  bool submitted = true;
  for (uint32_t i = 0; i < count; ++i) {
    const _RECT fragment = L6Codec::FragmentGet(source, count, i, target.m_Settings.Width, target.m_Settings.Height);
    // Points at the fragment's top-left pixel, 4 bytes per pixel. The casts come before the
    // multiplication so that the offset is computed in size_t: row 270 at a pitch of 7680 starts
    // at byte 2073600.
    const uint8_t* address = target.DataCpuGet() + static_cast<size_t>(fragment.top) * target.m_Pitch +
                             static_cast<size_t>(fragment.left) * 4;
    submitted = Submit_(scheduler, makeTask(fragment, address), i);
  }
  return submitted;
}

}  // namespace

_RECT L6Codec::RectangleAdjusted(_RECT rectangle, int32_t width, int32_t height) {
  // In a frame 50 wide, columns 10 to 20 first become -44 to 32 and are then clamped to 0 to 32,
  // so the frame's limit wins over the minimum size.
  tsviewLibImgUtilRectangleAdjust(rectangle, width, height);
  // The minimum size and the alignment may reach past a small or odd frame.
  tsviewLibImgUtilRectangleClamp(rectangle, width, height);
  return rectangle;
}

_RECT L6Codec::FragmentGet(_RECT source, uint32_t count, uint32_t index, int32_t width, int32_t height) {
  // Cutting comes before enlarging, so fragments of a low rectangle overlap. Rows 0 to 100 in 4
  // strips start with 0 to 25 and 25 to 50, which grow to 0 to 64 and 25 to 89.
  return RectangleAdjusted(tsviewLibImgUtilRectangleSliceGet(source, count, index, width, height), width, height);
}

bool L6Codec::StartEncodeJpegCpu(SETaskSchedulerCodec& scheduler, L6FrameTarget& target, bool highQuality) {
  if (!InputCheck_(target.DataCpuGet(), L"StartEncodeJpegCpu")) return false;
  const SEDisplayMonitorSectionSettings& section = target.m_Settings;
  _RECT source = target.m_RectangleUpdate;
  uint32_t quality = Unsigned_(section.Quality);
  uint32_t subsampling = Unsigned_(section.Subsampling);
  // High quality replaces the update rectangle with the whole frame and raises quality to 100.
  // Grey stays grey; other subsamplings become 4:4:4, which keeps chroma at full resolution.
  if (highQuality) {
    source = WholeFrame_(target);
    quality = kQualityHigh;
    subsampling = section.Subsampling == kSubsamplingGrey ? kSubsamplingGrey : kSubsampling444;
  }
  // Tested before the cast, since a negative count would wrap to a huge unsigned one. Nothing is
  // queued, yet the result is true.
  if (section.FragmentCount < 1) return true;
  return FragmentsSubmit_(scheduler, target, source, static_cast<uint32_t>(section.FragmentCount),
                          [&](const _RECT& fragment, const uint8_t* address) {
                            return new (std::nothrow)
                                SETaskEncodeJpegCpu(target.m_pContext, address, target.m_Pitch,
                                                    Unsigned_(section.Width) * 4, fragment, subsampling, quality);
                          });
}

// Takes the whole frame and ignores the update rectangle, unlike the YUV variants.
bool L6Codec::StartEncodeRgb(SETaskSchedulerCodec& scheduler, L6FrameTarget& target) {
  if (!InputCheck_(target.DataCpuGet(), L"StartEncodeRgb")) return false;
  if (target.m_Settings.FragmentCount < 1) return true;
  return FragmentsSubmit_(
      scheduler, target, WholeFrame_(target), static_cast<uint32_t>(target.m_Settings.FragmentCount),
      [&](const _RECT& fragment, const uint8_t* address) {
        return new (std::nothrow) SETaskEncodeOff(target.m_pContext, address, target.m_Pitch, fragment);
      });
}

// The fragment count comes from the caller here, not from the section's settings.
bool L6Codec::StartEncodeYuvCpu(SETaskSchedulerCodec& scheduler, L6FrameTarget& target, uint32_t fragmentCount) {
  if (!InputCheck_(target.DataCpuGet(), L"StartEncodeYuvCpu")) return false;
  const uint32_t subsampling = Unsigned_(target.m_Settings.Subsampling);
  return FragmentsSubmit_(
      scheduler, target, target.m_RectangleUpdate, fragmentCount, [&](const _RECT& fragment, const uint8_t* address) {
        return new (std::nothrow) SETaskEncodeYuvCpu(target.m_pContext, address, target.m_Pitch, fragment, subsampling);
      });
}

bool L6Codec::StartEncodeMftH264(SETaskSchedulerCodec& scheduler, L6FrameTarget& target, bool highQuality,
                                 bool keyFrame) {
  if (!InputCheck_(target.DataGpuGet(), L"StartEncodeMftH264")) return false;
  const SEDisplayMonitorSectionSettings& section = target.m_Settings;
  // Quality 100 with the flag is what asks for the high-quality session; the
  // regular one encodes a section's 100 as 99 anyway.
  uint32_t quality = Unsigned_(section.Quality);
  // The task's last argument is true for a key frame as well, so a key frame has to stay below 100
  // to remain in the regular session: a section quality of 100 becomes 99, while 80 stays 80.
  // highQuality is tested first and wins when both are set.
  if (highQuality)
    quality = kQualityHigh;
  else if (keyFrame)
    quality = std::min(quality, kQualityHigh - 1);
  // The rectangle is adjusted but not cut, and the size passed beside it is that of the full
  // frame.
  return Submit_(scheduler,
                 new (std::nothrow)
                     SETaskEncodeMftH264(target.m_pContext, target.DataGpuGet(),
                                         RectangleAdjusted(target.m_RectangleUpdate, section.Width, section.Height),
                                         Unsigned_(section.Width), Unsigned_(section.Height),
                                         Unsigned_(section.Subsampling), quality, highQuality || keyFrame),
                 0);
}

bool L6Codec::StartEncodeYuvGpu(SETaskSchedulerCodec& scheduler, L6FrameTarget& target) {
  if (!InputCheck_(target.DataGpuGet(), L"StartEncodeYuvGpu")) return false;
  const SEDisplayMonitorSectionSettings& section = target.m_Settings;
  // As with H.264, the whole update rectangle goes into one task, without a quality value.
  return Submit_(scheduler,
                 new (std::nothrow)
                     SETaskEncodeYuvGpu(target.m_pContext, target.DataGpuGet(), Unsigned_(section.Width),
                                        Unsigned_(section.Height), Unsigned_(section.Subsampling),
                                        RectangleAdjusted(target.m_RectangleUpdate, section.Width, section.Height)),
                 0);
}
