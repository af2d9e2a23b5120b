// Encode time of a 1920 x 1080 desktop-like frame through SLIEncH264 (session
// thread, output queue, Annex B conversion) against x264 called directly on
// the caller's thread with the same settings and the same BGRA to I420 step.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <x264.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/support/ScreenLikeFrame.h"
#include "BenchRatioReporter.h"
#include "EncoderH264.h"
#include "PlatformH264SessionX264.h"
#include "PlatformMediaBuffers.h"
#include "SLIEncH264.h"

namespace {

// The pair of pictures, the size and the key frame flag are shared by both paths, so their times
// differ only by how the encoder is driven. Benchmark names tie the registrations to RatiosPrint,
// which divides the times of runs of the same kind.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A desktop picture; the variant toggles a small region, like a blinking
// cursor or a ticking clock.
platform::PixelBuffer* DesktopFrame(uint32_t variant) {
  platform::PixelBuffer* p = platform::PixelBuffer::Create(kWidth, kHeight);
  ScreenLikeFrameFill(p->BaseAddress(), kWidth, kHeight, p->BytesPerRow());
  // Overwrites columns 1500 to 1595 of rows 600 to 631, at four bytes a pixel: bytes 6000 to 6383
  // of each row.
  for (uint32_t y = 600; y < 632; ++y)
    memset(p->BaseAddress() + y * p->BytesPerRow() + 4 * 1500, variant ? 0x20 : 0xF0, 4 * 96);
  return p;
}

// Builds both pictures before the timed loop and holds their references until the benchmark
// function returns.
struct Frames {
  platform::PixelBuffer* frame[2] = {DesktopFrame(0), DesktopFrame(1)};
  ~Frames() {
    frame[0]->Release();
    frame[1]->Release();
  }
};

void ThroughWrapper(benchmark::State& state, bool keyFrame) {
  Frames frames;
  SLIEncH264 encoder;
  if (!encoder.Initialize(kWidth, kHeight, 80)) {
    state.SkipWithError("Initialize failed");
    return;
  }
  uint64_t bytes = 0, i = 0;
  for (auto _ : state) {
    SLIBufferH264Encoded out;
    // Taking one output per submitted frame keeps frames from queueing up, so an iteration
    // measures a full round trip. A failed Submit skips OutputGet.
    if (!encoder.Submit(frames.frame[i++ % 2], keyFrame) || !encoder.OutputGet(&out)) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("encode failed");
      break;
    }
    bytes += out.SizeGet();
  }
  encoder.Uninitialize();
  state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// threads 0: the session's default.
void Direct(benchmark::State& state, bool keyFrame, int threads) {
  Frames frames;
  platform::X264Settings settings;
  platform::X264SettingsFromProperties(EncoderH264::SessionProperties(keyFrame ? 0.99f : 0.8f), settings);
  // With 0, the thread count from the session properties stays in place.
  if (threads > 0) settings.threads = threads;
  x264_param_t param;
  if (!platform::X264ParamFill(settings, kWidth, kHeight, &param)) {
    state.SkipWithError("parameters refused");
    return;
  }
  x264_t* encoder = x264_encoder_open(&param);
  x264_picture_t picture, out;
  x264_picture_alloc(&picture, X264_CSP_I420, param.i_width, param.i_height);
  uint64_t bytes = 0, i = 0;
  for (auto _ : state) {
    platform::PixelBuffer* source = frames.frame[i % 2];
    // libyuv names formats by little-endian word, so its ARGB is B, G, R, A in memory. The
    // conversion is timed along with the encode.
    libyuv::ARGBToI420(source->BaseAddress(), static_cast<int>(source->BytesPerRow()), picture.img.plane[0],
                       picture.img.i_stride[0], picture.img.plane[1], picture.img.i_stride[1], picture.img.plane[2],
                       picture.img.i_stride[2], kWidth, kHeight);
    picture.i_type = keyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    // Timestamps must rise from frame to frame. The increment comes after the source was picked,
    // so frame 3 uses picture 1 and timestamp 3.
    picture.i_pts = static_cast<int64_t>(i++);
    x264_nal_t* nals = nullptr;
    int count = 0;
    // x264 returns the total size of the NAL units, a negative value on error, and 0 when it holds
    // the frame back. Settings that delay output would therefore end the run here as a failure.
    const int size = x264_encoder_encode(encoder, &nals, &count, &picture, &out);
    if (size <= 0) {
      state.SkipWithError("encode failed");
      break;
    }
    bytes += static_cast<uint64_t>(size);
  }
  x264_picture_clean(&picture);
  x264_encoder_close(encoder);
  state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// Real time is used because encoding happens on other threads, which the calling thread's CPU time
// would miss.
BENCHMARK_CAPTURE(ThroughWrapper, regular, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Direct, regular, false, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ThroughWrapper, key_frame, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Direct, key_frame, true, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Other thread counts per session, for the choice of the session's default.
BENCHMARK_CAPTURE(Direct, regular_1_thread, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Direct, key_frame_1_thread, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Direct, regular_8_threads, false, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Above 1 the wrapper is slower: 6.6 ms against 6.0 ms prints 1.100. The fixed thread count runs
// are not compared.
void RatiosPrint(const BenchRatioReporter& reporter) {
  for (const char* kind : {"regular", "key_frame"}) {
    const double wrapper = reporter.Time(std::string("ThroughWrapper/") + kind);
    const double direct = reporter.Time(std::string("Direct/") + kind);
    if (wrapper > 0 && direct > 0) printf("%s: SLIEncH264 / x264 direct = %.3f\n", kind, wrapper / direct);
  }
}

}  // namespace

int main(int argc, char** argv) { return BenchRatioMain(argc, argv, RatiosPrint); }
